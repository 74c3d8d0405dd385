// @vitest-environment jsdom
// The message list and its cards on this platform (not a Mac: Mod is Ctrl): what each
// part type shows in each state and status, and which card carries the chord labels.
import { afterEach, describe, expect, it, vi } from 'vitest';
import { AgentMessageList, skillLabel } from './agent-message-list.tsx';
import { fake, useFakeAgent } from './testing/fake-agent.ts';
import { assistantMessage, click, showOverFakeAgent, toolPart, userMessage } from './testing/panel.ts';
import type { AgentMessage, AgentMessagePart, AgentStatus } from './use-agent.ts';
import { makeNotebook } from '../editor/testing/notebooks.ts';

afterEach(() => vi.restoreAllMocks());
const show = showOverFakeAgent();

/** The list over a fake conversation, re-rendered whenever the fake changes. */
function List() {
  const agent = useFakeAgent({ notebook: makeNotebook([]), dispatch: () => {}, preapproved: false });
  return <AgentMessageList status={agent.status} messages={agent.messages} getToolCallApprover={agent.getToolCallApprover} />;
}

async function showList(messages: AgentMessage[], status: AgentStatus = 'ready') {
  fake.current.messages = messages;
  fake.current.status = status;
  const view = await show(<List />);
  const column = view.container.querySelector('.flex.flex-col.gap-4')!;
  return { view, column, agent: fake.current };
}

type Shape = 'line' | 'box' | 'details';
interface Card {
  summary: string;
  icon: 'spinner' | 'interrupted' | 'failed' | 'none';
  tooltip?: string;
  shape: Shape;
  buttons: string[];
  allowEnabled?: boolean;
  code?: string;
}

/** What a rendered card shows. */
function readCard(element: Element): Card {
  const shape: Shape = element.tagName === 'DETAILS' ? 'details' : element.classList.contains('border') ? 'box' : 'line';
  const header = element.querySelector('span.inline-flex')!;
  const svg = header.querySelector('svg');
  const icon = !svg ? 'none' : svg.classList.contains('animate-spin') ? 'spinner' : svg.classList.contains('text-red-500') ? 'failed' : 'interrupted';
  const buttons = [...element.querySelectorAll('button')];
  const card: Card = { summary: header.textContent!, icon, shape, buttons: buttons.map((b) => b.textContent!) };
  const tooltip = svg?.parentElement?.getAttribute('title');
  if (tooltip) card.tooltip = tooltip;
  if (buttons.length > 0) card.allowEnabled = !buttons[0].disabled;
  const code = element.querySelector('pre code');
  if (code) card.code = code.textContent!;
  if (shape === 'details') expect((element as HTMLDetailsElement).open).toBe(false);
  return card;
}

const decide = ['Allow Ctrl-Y', 'Deny Ctrl-Z'];

describe('tool-call cards', () => {
  it.each<[string, string, Record<string, unknown>, AgentStatus, Card, string?]>([
    ['skill', 'output-available', { name: 'data/loaders/sql.md' }, 'ready', { summary: 'Skill: data\u2009\u25B8\u2009loaders\u2009\u25B8\u2009sql', icon: 'none', shape: 'line', buttons: [] }],
    ['skill', 'input-streaming', {}, 'streaming', { summary: 'Skill: …', icon: 'spinner', shape: 'line', buttons: [] }],
    ['inspectCell', 'input-streaming', {}, 'ready', { summary: 'Inspect cell …', icon: 'interrupted', tooltip: 'Interrupted', shape: 'line', buttons: [] }],
    ['inspectCell', 'output-error', { cellId: 3 }, 'ready', { summary: 'Inspect cell 3', icon: 'failed', tooltip: 'Error: aborted', shape: 'line', buttons: [] }, 'Error: aborted'],
    ['inspectCell', 'output-error', { cellId: 3 }, 'ready', { summary: 'Inspect cell 3', icon: 'none', shape: 'line', buttons: [] }, ''],
    ['inspectCell', 'input-available', { cellId: 3 }, 'executing', { summary: 'Inspect cell 3', icon: 'none', shape: 'line', buttons: [] }],
    // The code streams in: the card stands open, and either decision may come before the input is complete.
    ['insertCell', 'input-streaming', { mode: 'md', code: '  # Hi\n' }, 'streaming', { summary: 'Insert cell', icon: 'spinner', shape: 'box', buttons: decide, allowEnabled: true, code: '# Hi' }],
    ['insertCell', 'input-streaming', {}, 'ready', { summary: 'Insert cell', icon: 'interrupted', tooltip: 'Interrupted', shape: 'box', buttons: decide, allowEnabled: true, code: '…' }],
    ['insertCell', 'input-available', { mode: 'md', code: 'x', beforeCellId: 2 }, 'executing', { summary: 'Insert cell before cell 2', icon: 'none', shape: 'box', buttons: decide, allowEnabled: true, code: 'x' }],
    ['insertCell', 'input-available', { mode: 'md', code: 'x', beforeCellId: null }, 'executing', { summary: 'Insert cell', icon: 'none', shape: 'box', buttons: decide, allowEnabled: true, code: 'x' }],
    ['insertCell', 'output-available', { mode: 'md', code: 'x' }, 'ready', { summary: 'Insert cell', icon: 'none', shape: 'details', buttons: [], code: 'x' }],
    ['editCell', 'input-streaming', { cellId: 4 }, 'streaming', { summary: 'Edit cell 4', icon: 'spinner', shape: 'box', buttons: decide, allowEnabled: true, code: '…' }],
    ['editCell', 'output-error', { cellId: 4, code: 'y' }, 'ready', { summary: 'Edit cell 4', icon: 'failed', tooltip: 'Error: user denied tool call', shape: 'details', buttons: [], code: 'y' }, 'Error: user denied tool call'],
    ['editCell', 'input-streaming', {}, 'submitted', { summary: 'Edit cell …', icon: 'none', shape: 'box', buttons: decide, allowEnabled: true, code: '…' }],
    ['moveCell', 'output-available', { cellId: 3, beforeCellId: null }, 'ready', { summary: 'Move cell 3 to end', icon: 'none', shape: 'line', buttons: [] }],
    ['moveCell', 'output-available', { cellId: 3, beforeCellId: 1 }, 'ready', { summary: 'Move cell 3 before cell 1', icon: 'none', shape: 'line', buttons: [] }],
    ['moveCell', 'input-streaming', { cellId: 3 }, 'streaming', { summary: 'Move cell 3 …', icon: 'spinner', shape: 'line', buttons: [] }],
    ['moveCell', 'output-available', { cellId: 3 }, 'ready', { summary: 'Move cell 3 to end', icon: 'none', shape: 'line', buttons: [] }],
    ['deleteCell', 'input-available', { cellId: 5 }, 'executing', { summary: 'Delete cell 5', icon: 'none', shape: 'box', buttons: decide, allowEnabled: true }],
    ['deleteCell', 'output-available', { cellId: 5 }, 'ready', { summary: 'Delete cell 5', icon: 'none', shape: 'line', buttons: [] }],
    ['deleteCell', 'output-error', { cellId: 5 }, 'ready', { summary: 'Delete cell 5', icon: 'failed', tooltip: 'Error: cell not found', shape: 'line', buttons: [] }, 'Error: cell not found'],
  ])('%s %s %j while %s', async (tool, state, input, status, expected, errorText) => {
    const { column } = await showList([assistantMessage('a', [{ type: 'step-start' }, toolPart(tool, 'c1', state, input, errorText)])], status);
    expect(column.children).toHaveLength(1);
    expect(readCard(column.children[0])).toEqual(expected);
  });

  it('allow and deny go to the call’s approver; a decided call folds away', async () => {
    const { column, agent } = await showList([assistantMessage('a', [toolPart('deleteCell', 'c1', 'input-available', { cellId: 1 })])], 'executing');
    await click(column.querySelector('button')!);
    expect([...agent.decisions]).toEqual([['c1', true]]);
    expect(readCard(column.children[0]).shape).toBe('line');
  });

  it('with two pending calls only the first carries the chords; after it is decided the second does', async () => {
    const { column, agent } = await showList(
      [assistantMessage('a', [toolPart('insertCell', 'c1', 'input-available', { code: 'a' }), toolPart('deleteCell', 'c2', 'input-available', { cellId: 1 })])],
      'executing',
    );
    expect([...column.children].map((card) => readCard(card).buttons)).toEqual([decide, ['Allow', 'Deny']]);
    await click(column.querySelectorAll('button')[1]);
    expect([...agent.decisions]).toEqual([['c1', false]]);
    expect([...column.children].map((card) => readCard(card).buttons)).toEqual([[], decide]);
  });
});

describe('the message list', () => {
  it('skips hidden messages, the snapshot and step starts; shows prompts as bubbles and replies as text', async () => {
    const snapshot = toolPart('readNotebook', 'notebook', 'output-available');
    const { column } = await showList([
      userMessage('u0', 'hi', true),
      assistantMessage('a0', [{ type: 'step-start' }, { type: 'text', text: 'Hello! How can I help?' }]),
      assistantMessage('s', [snapshot]),
      userMessage('u1', 'Plot *it*'),
      assistantMessage('a1', [{ type: 'step-start' }, { type: 'text', text: 'Done.' }]),
    ]);
    expect([...column.children].map((child) => [child.textContent!.trim(), child.classList.contains('bg-blue-500')])).toEqual([
      ['Hello! How can I help?', false],
      ['Plot it', true],
      ['Done.', false],
    ]);
    expect(column.children[1].querySelector('em')?.textContent).toBe('it');
  });

  it.each<[string, AgentMessagePart]>([
    ['an unknown tool', toolPart('frobnicate', 'c1', 'input-available')],
    ['a part type the panel does not show', { type: 'reasoning', text: 'hmm', state: 'done' } as AgentMessagePart],
  ])('%s: a console warning and nothing shown', async (_name, part) => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const { column } = await showList([assistantMessage('a', [part, { type: 'text', text: 'after' }])]);
    expect([...column.children].map((child) => child.textContent!.trim())).toEqual(['after']);
    expect(warn).toHaveBeenCalledWith('unrecognized agent message part type', part.type);
  });
});

describe('skillLabel', () => {
  it.each([
    ['data/loaders/sql.md', 'data\u2009\u25B8\u2009loaders\u2009\u25B8\u2009sql'],
    ['plots', 'plots'],
    ['a/b', 'a\u2009\u25B8\u2009b'],
    ['notes.v2.txt', 'notes.v2'],
    ['dir.d/file', 'dir.d\u2009\u25B8\u2009file'],
    ['ends.', 'ends.'],
  ])('%j → %j', (path, label) => {
    expect(skillLabel(path)).toBe(label);
  });
});
