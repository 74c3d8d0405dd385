// @vitest-environment jsdom
// The prompt history through the prompt box, in a file of its own: the history is the
// page's and outlives the chat views, so no other test may have sent a prompt before.
import { afterEach, describe, expect, it, vi } from 'vitest';
import { makeNotebook } from '../editor/testing/notebooks.ts';
import { render } from '../shared/testing/render.tsx';
import { AgentChat } from './agent-chat.tsx';
import { press, type } from './testing/panel.ts';

vi.mock('./use-agent.ts', async (original) => (await import('./testing/fake-agent.ts')).withFakeAgent(await original()));

let unmount: (() => Promise<void>) | undefined;
afterEach(async () => {
  await unmount?.();
  unmount = undefined;
});

async function showBox(): Promise<HTMLTextAreaElement> {
  const view = await render(<AgentChat notebook={makeNotebook([1])} dispatch={() => {}} />);
  unmount = view.unmount;
  return view.container.querySelector('textarea')!;
}

describe('the prompt history', () => {
  it('walks back and forth over the prompts sent, keeping the unsent text, across chat views', async () => {
    let box = await showBox();
    const send = async (text: string) => {
      await type(box, text);
      await press(box, 'Enter');
    };
    const up = async () => {
      box.setSelectionRange(0, 0);
      return (await press(box, 'ArrowUp')).defaultPrevented;
    };
    const down = async () => {
      box.setSelectionRange(box.value.length, box.value.length);
      return (await press(box, 'ArrowDown')).defaultPrevented;
    };
    // Nothing sent yet: ArrowUp is not the history's.
    expect(await up()).toBe(false);
    await send('A');
    await send('B');
    await type(box, 'C');
    expect([await up(), box.value]).toEqual([true, 'B']);
    expect([await up(), box.value]).toEqual([true, 'A']);
    expect([await up(), box.value]).toEqual([false, 'A']);
    // Not at the very end: the caret moves in the text instead.
    box.setSelectionRange(0, 0);
    expect((await press(box, 'ArrowDown')).defaultPrevented).toBe(false);
    expect([await down(), box.value]).toEqual([true, 'B']);
    expect([await down(), box.value]).toEqual([true, 'C']);
    expect([await down(), box.value]).toEqual([false, 'C']);

    // ArrowUp puts the caret at the start in the next frame, so the next ArrowUp goes on.
    box.setSelectionRange(0, 0);
    await press(box, 'ArrowUp');
    await new Promise((resolve) => requestAnimationFrame(resolve));
    expect([box.value, box.selectionStart, box.selectionEnd]).toEqual(['B', 0, 0]);

    // Sending while browsing drops the unsent slot; the history outlives the view.
    await press(box, 'Enter');
    await unmount!();
    box = await showBox();
    expect([await up(), box.value]).toEqual([true, 'B']);
    expect([await up(), box.value]).toEqual([true, 'B']);
    expect([await up(), box.value]).toEqual([true, 'A']);
    expect([await up(), box.value]).toEqual([false, 'A']);
  });
});
