// @vitest-environment jsdom
// The panel's chord labels and chords on a Mac, where Mod is Cmd: the platform flag is
// read when the page script loads, so it is stubbed before any module of the page loads.
import { act } from 'react';
import { describe, expect, it, vi } from 'vitest';
import { makeNotebook } from '../editor/testing/notebooks.ts';
import { AgentChat } from './agent-chat.tsx';
import { ProviderKeyForm } from './agent-panel.tsx';
import { fake } from './testing/fake-agent.ts';
import { assistantMessage, press, showOverFakeAgent, toolPart } from './testing/panel.ts';

vi.hoisted(() => Object.defineProperty(globalThis.navigator, 'platform', { value: 'MacIntel', configurable: true }));
vi.mock('./use-agent.ts', async (original) => (await import('./testing/fake-agent.ts')).withFakeAgent(await original()));

const show = showOverFakeAgent();

describe('on a Mac', () => {
  it('labels the buttons and the switch with symbols, and takes Cmd for Mod', async () => {
    const agent = fake.current;
    agent.messages = [assistantMessage('a', [toolPart('deleteCell', 'c1', 'input-available', { cellId: 1 }), toolPart('deleteCell', 'c2', 'input-available', { cellId: 2 })])];
    agent.status = 'executing';
    const view = await show(<AgentChat notebook={makeNotebook([1, 2])} dispatch={() => {}} />);
    const box = view.container.querySelector('textarea')!;
    const texts = () => [...view.container.querySelectorAll('button, label')].map((b) => (b.tagName === 'LABEL' ? b.textContent : (b as HTMLElement).title || b.textContent));
    expect(texts()).toEqual(['Allow ⌘Y', 'Deny ⌘Z', 'Allow', 'Deny', 'Allow all ⇧⌘Y', 'Stop ⌘.']);
    expect(view.container.querySelector('label')!.title).toBe('Allow all changes');

    // Ctrl-Z is not the chord on a Mac; Cmd-Z is.
    expect((await press(box, 'z', { ctrlKey: true })).defaultPrevented).toBe(false);
    expect((await press(box, 'z', { metaKey: true })).defaultPrevented).toBe(true);
    expect([...agent.decisions]).toEqual([['c1', false]]);
    await press(box, '.', { metaKey: true });
    expect(agent.stops).toBe(1);
    await act(async () => agent.set({ status: 'ready' }));
    expect(view.container.querySelector<HTMLButtonElement>('textarea ~ button')!.title).toBe('Send ↩\uFE0E');
  });

  it('the key form names Enter by its symbol', async () => {
    const view = await show(<ProviderKeyForm onSubmit={async () => {}} dispatch={() => {}} />);
    expect(view.container.querySelector('button')!.title).toBe('Submit ↩\uFE0E');
    expect(view.container.querySelectorAll('p')[1].textContent).toContain('then hit Enter ↩\uFE0E.');
  });
});
