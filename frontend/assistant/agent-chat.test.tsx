// @vitest-environment jsdom
// The chat view over a fake conversation hook, on this platform (not a Mac: Mod is Ctrl):
// the prompt box's keys, the prompt history, the switch and the reset button, the frame
// and placeholder by status.
import { act } from 'react';
import { describe, expect, it, vi } from 'vitest';
import type { NotebookAction } from '../editor/state/notebook-action.ts';
import { makeNotebook } from '../editor/testing/notebooks.ts';
import { AgentChat, isApiKeyError } from './agent-chat.tsx';
import { fake, FakeAgent } from './testing/fake-agent.ts';
import { assistantMessage, click, findResetButton, press, showOverFakeAgent, toolPart, type, userMessage } from './testing/panel.ts';
import type { AgentStatus } from './use-agent.ts';

vi.mock('./use-agent.ts', async (original) => (await import('./testing/fake-agent.ts')).withFakeAgent(await original()));

const show = showOverFakeAgent();

async function showChat(props: { initialSend?: string; resetAnthropicApiKey?: () => void } = {}) {
  const actions: NotebookAction[] = [];
  const view = await show(<AgentChat notebook={makeNotebook([1])} dispatch={(action) => void actions.push(action)} {...props} />);
  const box = view.container.querySelector('textarea')!;
  const button = () => view.container.querySelector<HTMLButtonElement>('textarea ~ button')!;
  const frame = () => box.parentElement!.parentElement!;
  const switchBox = () => view.container.querySelector<HTMLInputElement>('input[type=checkbox]');
  const resetButton = () => findResetButton(view.container);
  const agent = fake.current;
  const set = (fields: Parameters<FakeAgent['set']>[0]) => act(async () => agent.set(fields));
  return { view, box, button, frame, switchBox, resetButton, actions, agent, set };
}

const pendingInsert = (id: string, state = 'input-available') =>
  assistantMessage('a-' + id, [{ type: 'step-start' }, toolPart('insertCell', id, state, { mode: 'md', code: 'hello' })]);

describe('the prompt box keys', () => {
  type Row = [
    name: string,
    setup: { status?: AgentStatus; pending?: boolean; text?: string },
    key: string,
    modifiers: KeyboardEventInit,
    expected: { handled: boolean; sent?: string[]; stops?: number; decisions?: [string, boolean][]; closed?: boolean; preapproved?: boolean; text?: string },
  ];
  it.each<Row>([
    ['Enter sends when ready', { text: '  two words ' }, 'Enter', {}, { handled: true, sent: ['two words'], text: '' }],
    ['Enter sends after an error', { status: 'error', text: 'again' }, 'Enter', {}, { handled: true, sent: ['again'], text: '' }],
    ['Enter while asking does nothing, not even a line break', { status: 'submitted', text: 'x' }, 'Enter', {}, { handled: true, sent: [], text: 'x' }],
    ['Enter while streaming does nothing', { status: 'streaming', text: 'x' }, 'Enter', {}, { handled: true, sent: [], text: 'x' }],
    ['Enter while tools run does nothing', { status: 'executing', text: 'x' }, 'Enter', {}, { handled: true, sent: [], text: 'x' }],
    ['Enter on blanks only sends nothing and keeps them', { text: '   ' }, 'Enter', {}, { handled: true, sent: [], text: '   ' }],
    ['Shift-Enter types a line break', { text: 'x' }, 'Enter', { shiftKey: true }, { handled: false, sent: [] }],
    ['Ctrl-. stops while streaming', { status: 'streaming' }, '.', { ctrlKey: true }, { handled: true, stops: 1 }],
    ['Ctrl-. stops while tools run', { status: 'executing' }, '.', { ctrlKey: true }, { handled: true, stops: 1 }],
    ['Ctrl-. when ready stops nothing', {}, '.', { ctrlKey: true }, { handled: true, stops: 0 }],
    ['Ctrl-Z denies the first pending call and never undoes', { status: 'executing', pending: true, text: 'typed' }, 'z', { ctrlKey: true }, { handled: true, decisions: [['c1', false]], text: 'typed' }],
    ['Ctrl-Z with nothing pending does nothing, and still no undo', { text: 'typed' }, 'z', { ctrlKey: true }, { handled: true, decisions: [] }],
    ['Ctrl-Y allows the first pending call', { status: 'executing', pending: true }, 'y', { ctrlKey: true }, { handled: true, decisions: [['c1', true]] }],
    ['Ctrl-Shift-Y turns "Allow all" on', {}, 'Y', { ctrlKey: true, shiftKey: true }, { handled: true, preapproved: true }],
    ['Space in the empty box closes the panel', {}, ' ', {}, { handled: true, closed: true }],
    ['Space with text types a space', { text: 'x' }, ' ', {}, { handled: false, closed: false }],
    ['Escape closes the panel', { text: 'x' }, 'Escape', {}, { handled: true, closed: true }],
    ['Meta-Y is not the chord here', { pending: true }, 'y', { metaKey: true }, { handled: false, decisions: [] }],
  ])('%s', async (_name, setup, key, modifiers, expected) => {
    const chat = await showChat();
    await chat.set({ status: setup.status ?? 'ready', messages: setup.pending ? [userMessage('u', 'go'), pendingInsert('c1'), pendingInsert('c2')] : [] });
    if (setup.text !== undefined) await type(chat.box, setup.text);
    chat.box.focus();
    const result = await press(chat.box, key, modifiers);
    // Handled keys get no default action (no line break, no undo) and do not reach the page's listeners.
    expect(result).toEqual({ defaultPrevented: expected.handled, propagated: !expected.handled });
    if (expected.sent) expect(chat.agent.sent.map((s) => s.text)).toEqual(expected.sent);
    if (expected.stops !== undefined) expect(chat.agent.stops).toBe(expected.stops);
    if (expected.decisions) expect([...chat.agent.decisions]).toEqual(expected.decisions);
    if (expected.closed !== undefined) {
      expect(chat.actions).toEqual(expected.closed ? [{ type: 'aiHide' }] : []);
      expect(document.activeElement === chat.box).toBe(!expected.closed);
    }
    if (expected.preapproved !== undefined) expect(chat.agent.options?.preapproved).toBe(expected.preapproved);
    if (expected.text !== undefined) expect(chat.box.value).toBe(expected.text);
  });

  it('Ctrl-Shift-Y before any call shows the switch ticked; again turns it off and hides it', async () => {
    const chat = await showChat();
    expect(chat.switchBox()).toBeNull();
    await press(chat.box, 'Y', { ctrlKey: true, shiftKey: true });
    expect(chat.switchBox()?.checked).toBe(true);
    expect(chat.agent.options?.preapproved).toBe(true);
    expect(chat.switchBox()!.closest('label')!.title).toBe('Allow all changes');
    expect(chat.switchBox()!.closest('label')!.textContent).toBe('Allow all Ctrl-Shift-Y');
    await press(chat.box, 'Y', { ctrlKey: true, shiftKey: true });
    expect(chat.switchBox()).toBeNull();
    expect(chat.agent.options?.preapproved).toBe(false);
  });

  it.each([
    ['Ctrl-Y allows', 'y', true],
    ['Ctrl-Z denies', 'z', false],
  ])('%s the first call while its input still streams, never the second', async (_, key, allow) => {
    const chat = await showChat();
    await chat.set({ status: 'streaming', messages: [pendingInsert('c1', 'input-streaming'), pendingInsert('c2')] });
    await press(chat.box, key, { ctrlKey: true });
    expect([...chat.agent.decisions]).toEqual([['c1', allow]]);
  });
});

describe('the switch and the reset button', () => {
  it('the switch shows once a cell-changing call came, and changes "Allow all"', async () => {
    const chat = await showChat();
    await chat.set({ messages: [assistantMessage('a', [toolPart('inspectCell', 'i', 'output-available', { cellId: 1 })])] });
    expect(chat.switchBox()).toBeNull();
    await chat.set({ messages: [assistantMessage('a', [toolPart('deleteCell', 'd', 'output-available', { cellId: 1 })])] });
    expect(chat.switchBox()?.checked).toBe(false);
    await click(chat.switchBox()!);
    expect(chat.agent.options?.preapproved).toBe(true);
    expect(chat.switchBox()?.checked).toBe(true);
  });

  it.each<[string, 'given' | 'absent', boolean, boolean]>([
    // error message, reset operation, reset shown, switch shown
    ['Invalid API key', 'given', true, false],
    ['Invalid API key', 'absent', false, true],
    ['rate limited', 'given', false, true],
  ])(
    'error %j, reset %s: reset button %s, switch %s (the reset button wins)',
    async (message, given, resetShown, switchShown) => {
      const reset = vi.fn();
      const chat = await showChat(given === 'given' ? { resetAnthropicApiKey: reset } : {});
      await press(chat.box, 'Y', { ctrlKey: true, shiftKey: true });
      await chat.set({ status: 'error', error: new Error(message), messages: [pendingInsert('c1', 'output-error')] });
      expect(chat.resetButton() !== undefined).toBe(resetShown);
      expect(chat.switchBox() !== null).toBe(switchShown);
      if (resetShown) {
        await click(chat.resetButton()!);
        expect(reset).toHaveBeenCalledTimes(1);
      }
    },
  );

  it.each([
    ['Invalid API key', true],
    ['missing api_key', true],
    ['bad api-key given', true],
    ['API KEY', true],
    ['apikey', false],
    ['API keys', false],
    ['myapi key', false],
    ['', false],
  ])('isApiKeyError(%j) is %s', (message, expected) => {
    expect(isApiKeyError(new Error(message))).toBe(expected);
  });
});

describe('status', () => {
  it.each<[AgentStatus, Error | undefined, string, string, string]>([
    ['ready', undefined, 'Ask Quorvalent', 'bg-gray-300 focus-within:bg-blue-500', 'Send Enter'],
    ['error', new TypeError('Failed to fetch'), 'TypeError: Failed to fetch', 'bg-red-300 focus-within:bg-red-500', 'Send Enter'],
    ['error', undefined, 'Unknown error', 'bg-red-300 focus-within:bg-red-500', 'Send Enter'],
    ['submitted', undefined, 'Asking…', 'bg-[linear-gradient(var(--animated-angle)_in_oklch,var(--color-blue-500),var(--animated-color))]', 'Stop Ctrl-.'],
    ['streaming', undefined, 'Asking…', 'bg-[linear-gradient', 'Stop Ctrl-.'],
    ['executing', undefined, 'Running code…', 'bg-[linear-gradient', 'Stop Ctrl-.'],
  ])('%s (%s): placeholder, frame, button', async (status, error, placeholder, frameClass, title) => {
    const chat = await showChat();
    await chat.set({ status, error });
    expect(chat.box.placeholder).toBe(placeholder);
    expect(chat.frame().className).toContain(frameClass);
    expect(chat.button().title).toBe(title);
    const busy = status !== 'ready' && status !== 'error';
    expect(chat.view.container.firstElementChild!.classList.contains('animate-ai')).toBe(busy);
    expect(chat.button().querySelector('svg')!.classList.contains('animate-spin')).toBe(busy);
    if (busy) {
      await click(chat.button());
      expect(chat.agent.stops).toBe(1);
    }
  });

  it('the send button is disabled while the box is empty, and sends trimmed text', async () => {
    const chat = await showChat();
    expect(chat.button().disabled).toBe(true);
    await type(chat.box, ' hi there\n');
    expect(chat.button().disabled).toBe(false);
    await click(chat.button());
    expect(chat.agent.sent).toEqual([{ text: 'hi there' }]);
    expect(chat.box.value).toBe('');
  });

  it('the initial send goes once, hidden; the box has the focus', async () => {
    const chat = await showChat({ initialSend: 'hi' });
    expect(chat.agent.sent).toEqual([{ text: 'hi', options: { hidden: true } }]);
    expect(document.activeElement).toBe(chat.box);
    const { box } = chat;
    expect([box.rows, box.required, box.maxLength, box.getAttribute('spellcheck'), box.getAttribute('autocapitalize')]).toEqual([1, true, 2048, 'false', 'off']);
    await chat.set({ status: 'streaming' });
    expect(chat.agent.sent).toHaveLength(1);
  });

  it('the box grows with its text', async () => {
    const chat = await showChat();
    Object.defineProperty(chat.box, 'scrollHeight', { configurable: true, get: () => 20 * (chat.box.value.split('\n').length) });
    await type(chat.box, 'a\nb\nc');
    expect(chat.box.style.height).toBe('60px');
    await type(chat.box, 'a');
    expect(chat.box.style.height).toBe('20px');
  });
});
