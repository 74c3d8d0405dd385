// @vitest-environment jsdom
// The assistant's conversation against the stand-in agent service on loopback: what the
// requests carry, the notebook snapshot, every client tool through a scripted stream,
// approvals, stop and failures.
import { afterAll, afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import { mkdtempSync, rmSync } from 'node:fs';
import { createServer, type AddressInfo } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startStandins, type Standins } from '../../tools/standins/standins.ts';
import {
  agentHoldReached,
  agentRequests,
  releaseAgentHold,
  setAgentTurns,
  type AgentChunk,
  type AgentHold,
  type AgentRequestMessage,
  type AgentTurn,
} from '../../tools/standins/routes/agent.ts';
import type { EditorNotebookInit } from '../editor/state/notebook-state.ts';
import { useNotebook } from '../editor/state/notebook-store.ts';
import { getNotebookContext, type NotebookHost, type WorkerMessage } from '../editor/state/notebook-context.ts';
import { renderHook, waitFor, type RenderedHook } from '../shared/testing/render-hook.tsx';
import { hasPendingToolInput, isToolPart, useAgent, type AgentToolPart } from './use-agent.ts';

const tlsDir = mkdtempSync(join(tmpdir(), 'assistant-agent-'));
let standins: Standins;
const service = () => standins.services.agent;
beforeAll(async () => { standins = await startStandins({ ports: 'free', tlsDir, only: ['agent'] }); });
afterAll(async () => { await standins.close(); rmSync(tlsDir, { recursive: true, force: true }); });

// Scripted turns.
type Piece = AgentChunk | AgentHold;
const text = (reply: string, id = 'text'): Piece[] => [
  { type: 'text-start', id },
  { type: 'text-delta', id, delta: reply },
  { type: 'text-end', id },
];
const call = (toolCallId: string, toolName: string, input: unknown, extra: Record<string, unknown> = {}): Piece[] => [
  { type: 'tool-input-start', toolCallId, toolName, ...extra },
  { type: 'tool-input-available', toolCallId, toolName, input, ...extra },
];
const turn = (...pieces: Piece[][]): AgentTurn => ({
  chunks: [{ type: 'start' }, { type: 'start-step' }, ...pieces.flat(), { type: 'finish-step' }, { type: 'finish' }],
});
const reply = (words = 'Done.') => turn(text(words));

// A mounted conversation over a real notebook store, with a fake runtime page.
type Inspect = 'answer' | 'never' | 'none';
interface MountOptions {
  readonly notebook?: EditorNotebookInit;
  readonly host?: Partial<NotebookHost>;
  readonly preapproved?: boolean;
  readonly inspect?: Inspect;
}

const mounted: RenderedHook<unknown, unknown>[] = [];
afterEach(async () => {
  for (const hook of mounted.splice(0)) await hook.unmount();
  standins.reset();
  localStorage.clear();
  vi.restoreAllMocks();
});

const sevenCells: EditorNotebookInit = {
  title: 'Seven',
  cells: [{ id: 2, value: 'a = 1' }, { id: 5, mode: 'md', value: '# Hi' }, { id: 7, value: 'b = 2' }],
  maxCellId: 7,
};

async function mount({ notebook = sevenCells, host = {}, preapproved = false, inspect = 'answer' }: MountOptions = {}) {
  const hook = await renderHook(({ preapproved }: { preapproved: boolean }) => {
    const [state, dispatch] = useNotebook(notebook, { agentOrigin: service().origin, ...host });
    return { agent: useAgent({ notebook: state, dispatch, preapproved }), notebook: state, dispatch };
  }, { preapproved });
  mounted.push(hook as RenderedHook<unknown, unknown>);
  const inspected: number[] = [];
  getNotebookContext(hook.result.current.dispatch)!.workerRequest = inspect === 'none' ? null : (message: WorkerMessage) => {
    inspected.push(message.id as number);
    if (inspect === 'never') return new Promise(() => {});
    return Promise.resolve({ key: 'k', displays: [{ type: 'text', content: `cell ${message.id}` }], values: { id: message.id } });
  };
  const agent = () => hook.result.current.agent;
  return {
    agent,
    notebook: () => hook.result.current.notebook,
    dispatch: hook.result.current.dispatch,
    inspected,
    setPreapproved: (on: boolean) => hook.rerender({ preapproved: on }),
    /** The tool parts of the conversation, snapshots left out. */
    calls: () => agent().messages.flatMap((m) => m.parts).filter(isToolPart).filter((p) => p.type !== 'tool-readNotebook'),
    part: (toolCallId: string) => agent().messages.flatMap((m) => m.parts).filter(isToolPart).find((p) => p.toolCallId === toolCallId),
    unmount: () => hook.unmount(),
  };
}

const requestCount = (count: number) => waitFor(() => expect(agentRequests(service())).toHaveLength(count));
const settled = (conversation: Awaited<ReturnType<typeof mount>>) => waitFor(() => expect(conversation.agent().status).toMatch(/^(ready|error)$/));
const outcome = (part: AgentToolPart | undefined) => (part?.state === 'output-error' ? { errorText: part.errorText } : { state: part?.state, output: part?.output });
const lastMessage = (index: number): AgentRequestMessage | undefined => agentRequests(service())[index]?.body?.messages?.at(-1);
const partsOf = (message: AgentRequestMessage | undefined) => message?.parts.filter((p) => 'toolCallId' in p) ?? [];

describe('requests to the agent service', () => {
  it.each<[string, Partial<NotebookHost>, Record<string, string | undefined>]>([
    ['a host without agent headers', {}, { authorization: undefined, 'x-quorvalent-device': undefined, 'x-provider-api-key': undefined }],
    ['the account key only', { getAgentHeaders: () => ({ Authorization: 'apikey acct' }) },
      { authorization: 'apikey acct', 'x-quorvalent-device': undefined, 'x-provider-api-key': undefined }],
    ['key, device and provider key', { getAgentHeaders: async () => ({ Authorization: 'apikey acct', 'X-Quorvalent-Device': 'dev-1', 'X-Provider-API-Key': 'sk-1' }) },
      { authorization: 'apikey acct', 'x-quorvalent-device': 'dev-1', 'x-provider-api-key': 'sk-1' }],
  ])('with %s, posts JSON with just the headers the host yields', async (_, host, expected) => {
    setAgentTurns(service(), [reply()]);
    const conversation = await mount({ host });
    conversation.agent().send('hello');
    await requestCount(1);
    const { headers } = agentRequests(service())[0];
    expect(headers['content-type']).toBe('application/json');
    for (const [name, value] of Object.entries(expected)) expect([name, headers[name]]).toEqual([name, value]);
    expect(service().records[0].path).toBe('/api/notebook');
  });

  it('asks the host for the headers and reads the provider anew for every request', async () => {
    let key = 'first';
    setAgentTurns(service(), [reply(), reply()]);
    const conversation = await mount({ host: { getAgentHeaders: () => ({ Authorization: `apikey ${key}` }) } });
    conversation.agent().send('one');
    await requestCount(1);
    await settled(conversation);
    key = 'second';
    localStorage.setItem('LLM_PROVIDER', 'other-model');
    conversation.agent().send('two');
    await requestCount(2);
    const requests = agentRequests(service());
    expect(requests.map((r) => r.headers.authorization)).toEqual(['apikey first', 'apikey second']);
    expect(requests.map((r) => r.body?.provider)).toEqual(['claude-sonnet-4-6', 'other-model']);
  });

  it('sends the default provider when local storage cannot be read', async () => {
    vi.spyOn(Storage.prototype, 'getItem').mockImplementation(() => { throw new Error('storage is off'); });
    setAgentTurns(service(), [reply()]);
    const conversation = await mount();
    conversation.agent().send('hello');
    await requestCount(1);
    expect(agentRequests(service())[0].body?.provider).toBe('claude-sonnet-4-6');
  });

  it('goes to "/api/notebook" on the agent origin, whatever path the origin has', async () => {
    setAgentTurns(service(), [reply()]);
    const conversation = await mount({ host: { agentOrigin: `${service().origin}/some/where?x=1` } });
    conversation.agent().send('hello');
    await requestCount(1);
    expect([service().records[0].path, service().records[0].query]).toEqual(['/api/notebook', {}]);
  });

  it('keeps one conversation id per mounted hook, with the members in order', async () => {
    setAgentTurns(service(), [reply(), reply(), reply()]);
    const first = await mount();
    first.agent().send('one');
    await requestCount(1);
    await settled(first);
    first.agent().send('two');
    await requestCount(2);
    await settled(first);
    await first.unmount();
    const second = await mount();
    second.agent().send('three');
    await requestCount(3);
    const bodies = agentRequests(service()).map((r) => r.body!);
    expect(Object.keys(bodies[0])).toEqual(['provider', 'id', 'messages', 'trigger']);
    expect(bodies.map((b) => b.trigger)).toEqual(['submit-message', 'submit-message', 'submit-message']);
    expect(bodies[0].id).toEqual(bodies[1].id);
    expect(bodies[2].id).not.toEqual(bodies[0].id);
    expect(typeof bodies[0].id).toBe('string');
  });
});

describe('the notebook snapshot', () => {
  const snapshots = (messages: readonly AgentRequestMessage[] | undefined) =>
    (messages ?? []).map((m, index) => [m, index] as const).filter(([m]) => m.parts.some((p) => p.type === 'tool-readNotebook'));

  it('goes before every prompt, replacing the last one, and shows the notebook of that moment', async () => {
    setAgentTurns(service(), [reply(), reply()]);
    const conversation = await mount();
    conversation.agent().send('one');
    await requestCount(1);
    await settled(conversation);
    const first = snapshots(agentRequests(service())[0].body?.messages);
    expect(first).toHaveLength(1);
    expect(first[0][0]).toMatchObject({
      role: 'assistant',
      parts: [{
        type: 'tool-readNotebook', state: 'output-available', toolCallId: 'notebook', input: {},
        output: { title: 'Seven', cells: [{ id: 2, mode: 'js', code: 'a = 1' }, { id: 5, mode: 'md', code: '# Hi' }, { id: 7, mode: 'js', code: 'b = 2' }] },
      }],
    });
    conversation.dispatch({ type: 'aiRemove', id: 5 });
    await waitFor(() => expect(conversation.notebook().cells).toHaveLength(2));
    conversation.agent().send('two');
    await requestCount(2);
    const messages = agentRequests(service())[1].body!.messages!;
    const second = snapshots(messages);
    expect(second).toHaveLength(1);
    const [snapshot, index] = second[0];
    expect(messages[index + 1]).toMatchObject({ role: 'user', parts: [{ type: 'text', text: 'two' }] });
    expect(index + 2).toBe(messages.length);
    expect((snapshot.parts[0].output as { cells: { id: number }[] }).cells.map((c) => c.id)).toEqual([2, 7]);
  });

  it('is left out of a hidden prompt, which keeps the one before', async () => {
    setAgentTurns(service(), [reply(), reply(), reply()]);
    const conversation = await mount();
    conversation.agent().send('hi', { hidden: true });
    await requestCount(1);
    await settled(conversation);
    const [hidden] = agentRequests(service())[0].body!.messages!;
    expect(hidden).toMatchObject({ role: 'user', metadata: { hidden: true }, parts: [{ type: 'text', text: 'hi' }] });
    expect(snapshots(agentRequests(service())[0].body!.messages)).toEqual([]);
    conversation.agent().send('shown');
    await requestCount(2);
    await settled(conversation);
    const snapshotId = snapshots(agentRequests(service())[1].body!.messages)[0][0].id;
    conversation.agent().send('again hidden', { hidden: true });
    await requestCount(3);
    const third = agentRequests(service())[2].body!.messages!;
    expect(snapshots(third).map(([m]) => m.id)).toEqual([snapshotId]);
    expect(third.at(-1)?.metadata).toEqual({ hidden: true });
    expect(agentRequests(service())[1].body!.messages!.at(-1)?.metadata).toBeUndefined();
  });
});

describe('the client tools', () => {
  const answered = { displays: [{ type: 'text', content: 'cell 8' }], values: { id: 8 } };
  interface Row {
    readonly name: string;
    readonly calls: Piece[];
    readonly notebook?: EditorNotebookInit;
    readonly preapproved?: boolean;
    readonly deny?: boolean;
    readonly outcomes: Record<string, unknown>;
    readonly cells?: readonly (readonly [number, string])[];
    readonly inspected?: number[];
  }
  const unchanged = [[2, 'a = 1'], [5, '# Hi'], [7, 'b = 2']] as const;

  it.each<Row>([
    {
      name: 'an allowed insert at the end takes maxCellId + 1 and reports its inspection',
      calls: call('c1', 'insertCell', { mode: 'js', code: '  x = 3  \n' }),
      preapproved: true,
      outcomes: { c1: { state: 'output-available', output: { ...answered, cellId: 8 } } },
      cells: [...unchanged, [8, 'x = 3']],
      inspected: [8],
    },
    {
      name: 'two inserts allowed at once take 8 and 9, the second before cell 5',
      calls: [...call('c1', 'insertCell', { mode: 'js', code: 'x' }), ...call('c2', 'insertCell', { mode: 'md', code: 'y', beforeCellId: 5 })],
      preapproved: true,
      outcomes: {
        c1: { state: 'output-available', output: { ...answered, cellId: 8 } },
        c2: { state: 'output-available', output: { displays: [{ type: 'text', content: 'cell 9' }], values: { id: 9 }, cellId: 9 } },
      },
      cells: [[2, 'a = 1'], [9, 'y'], [5, '# Hi'], [7, 'b = 2'], [8, 'x']],
      inspected: [8, 9],
    },
    {
      name: 'an allowed edit replaces the code and mode and inspects the cell',
      calls: call('c1', 'editCell', { cellId: 7, mode: 'python', code: 'print(2)' }),
      preapproved: true,
      outcomes: { c1: { state: 'output-available', output: { displays: [{ type: 'text', content: 'cell 7' }], values: { id: 7 } } } },
      cells: [[2, 'a = 1'], [5, '# Hi'], [7, 'print(2)']],
      inspected: [7],
    },
    {
      name: 'an edit of a missing cell fails and changes nothing',
      calls: call('c1', 'editCell', { cellId: 99, mode: 'js', code: 'x' }),
      preapproved: true,
      outcomes: { c1: { errorText: 'Error: cell not found' } },
    },
    {
      name: 'a denied deletion fails and keeps the cell',
      calls: call('c1', 'deleteCell', { cellId: 5 }),
      deny: true,
      outcomes: { c1: { errorText: 'Error: user denied tool call' } },
    },
    {
      name: 'an allowed deletion removes the cell',
      calls: call('c1', 'deleteCell', { cellId: 5 }),
      preapproved: true,
      outcomes: { c1: { state: 'output-available', output: true } },
      cells: [[2, 'a = 1'], [7, 'b = 2']],
    },
    {
      name: 'a deletion of a missing cell answers true and changes nothing',
      calls: call('c1', 'deleteCell', { cellId: 6 }),
      preapproved: true,
      outcomes: { c1: { state: 'output-available', output: true } },
      cells: [[2, 'a = 1'], [5, '# Hi'], [7, 'b = 2']],
    },
    {
      name: 'a move needs no approval and answers true; one to or of a missing cell, or with no beforeCellId, moves nothing',
      calls: [...call('c1', 'moveCell', { cellId: 7, beforeCellId: 2 }), ...call('c2', 'moveCell', { cellId: 2, beforeCellId: 4 }),
        ...call('c3', 'moveCell', { cellId: 3, beforeCellId: null }), ...call('c4', 'moveCell', { cellId: 7 }),
        ...call('c5', 'moveCell', { cellId: 2, beforeCellId: null })],
      outcomes: { c1: { state: 'output-available', output: true }, c2: { state: 'output-available', output: true },
        c3: { state: 'output-available', output: true }, c4: { state: 'output-available', output: true },
        c5: { state: 'output-available', output: true } },
      cells: [[7, 'b = 2'], [5, '# Hi'], [2, 'a = 1']],
    },
    {
      name: 'an inspection reports what the runtime page shows; digits count as an id',
      calls: call('c1', 'inspectCell', { cellId: '5' }),
      outcomes: { c1: { state: 'output-available', output: { displays: [{ type: 'text', content: 'cell 5' }], values: { id: 5 } } } },
      inspected: [5],
    },
    {
      name: 'a tool outside the client\'s is refused as "unknown tool"',
      calls: call('c1', 'formatDisk', {}),
      outcomes: { c1: { errorText: 'unknown tool' } },
    },
    {
      name: 'inputs of the wrong kind fail before any approval and change nothing',
      calls: [...call('c1', 'insertCell', { mode: 'cobol', code: 'x' }), ...call('c2', 'insertCell', { mode: 'js', code: 42 }),
        ...call('c3', 'editCell', { cellId: -1, mode: 'js', code: 'x' }), ...call('c4', 'deleteCell', { cellId: 2.5 }),
        ...call('c5', 'inspectCell', {}), ...call('c6', 'insertCell', { mode: 'js', code: 'x', beforeCellId: 'first' }),
        ...call('c7', 'editCell', { cellId: 2, code: 'x' })],
      outcomes: {
        c1: { errorText: 'Error: unknown mode' }, c2: { errorText: 'Error: code must be a string' },
        c3: { errorText: 'Error: cellId must be a positive whole number' }, c4: { errorText: 'Error: cellId must be a positive whole number' },
        c5: { errorText: 'Error: cellId must be a positive whole number' }, c6: { errorText: 'Error: beforeCellId must be a positive whole number' },
        c7: { errorText: 'Error: unknown mode' },
      },
    },
    {
      name: 'cell-changing tools on a read-only notebook fail',
      notebook: { ...sevenCells, readOnly: true },
      calls: [...call('c1', 'insertCell', { mode: 'js', code: 'x' }), ...call('c2', 'moveCell', { cellId: 7, beforeCellId: 2 }),
        ...call('c3', 'inspectCell', { cellId: 2 })],
      preapproved: true,
      outcomes: {
        c1: { errorText: 'Error: notebook is read-only' }, c2: { errorText: 'Error: notebook is read-only' },
        c3: { state: 'output-available', output: { displays: [{ type: 'text', content: 'cell 2' }], values: { id: 2 } } },
      },
      inspected: [2],
    },
  ])('$name', async ({ calls, notebook, preapproved, deny, outcomes, cells = unchanged, inspected = [] }) => {
    setAgentTurns(service(), [turn(calls), reply()]);
    const conversation = await mount({ notebook, preapproved });
    conversation.agent().send('go');
    if (deny) {
      await waitFor(() => expect(conversation.part('c1')?.state).toBe('input-available'));
      conversation.agent().approveFirstToolCall(false);
    }
    // Every client call answered: the conversation goes back to the agent by itself.
    await requestCount(2);
    await settled(conversation);
    const ids = Object.keys(outcomes);
    expect(Object.fromEntries(ids.map((id) => [id, outcome(conversation.part(id))]))).toEqual(outcomes);
    expect(conversation.notebook().cells.map((c) => [c.id, c.value])).toEqual(cells);
    expect(conversation.inspected).toEqual(inspected);
    const posted = partsOf(lastMessage(1));
    expect(posted.map((p) => p.toolCallId)).toEqual(ids);
    expect(Object.fromEntries(posted.map((p) => [p.toolCallId, p.state === 'output-error' ? { errorText: p.errorText } : { state: p.state, output: p.output }]))).toEqual(outcomes);
    expect(agentRequests(service())[1].body).toMatchObject({ trigger: 'submit-message', messageId: lastMessage(1)?.id });
  });

  it('scrolls an inserted cell into view once it is shown', async () => {
    // Stand-ins of the notebook's cell views, the new one among them.
    const views = [2, 5, 7, 8].map((id) => {
      const view = document.body.appendChild(document.createElement('div'));
      view.dataset.cellId = String(id);
      return view;
    });
    const scrolled: { id: string | undefined; options: unknown }[] = [];
    Object.defineProperty(HTMLElement.prototype, 'scrollIntoView', {
      configurable: true,
      value(this: HTMLElement, options: unknown) { scrolled.push({ id: this.dataset.cellId, options }); },
    });
    try {
      setAgentTurns(service(), [turn(call('c1', 'insertCell', { mode: 'js', code: 'x' })), reply()]);
      const conversation = await mount({ preapproved: true });
      conversation.agent().send('go');
      await requestCount(2);
      expect(scrolled).toEqual([{ id: '8', options: { block: 'nearest' } }]);
    } finally {
      delete (HTMLElement.prototype as { scrollIntoView?: unknown }).scrollIntoView;
      views.forEach((view) => view.remove());
    }
  });

  it('never runs a call the service runs itself, and does not post again for it', async () => {
    setAgentTurns(service(), [turn(
      call('s1', 'deleteCell', { cellId: 5 }, { providerExecuted: true }),
      [{ type: 'tool-output-available', toolCallId: 's1', output: 'gone', providerExecuted: true }],
      text('All done.'),
    )]);
    const conversation = await mount({ preapproved: true });
    conversation.agent().send('go');
    await requestCount(1);
    await waitFor(() => expect(conversation.part('s1')?.state).toBe('output-available'));
    await settled(conversation);
    expect(conversation.notebook().cells.map((c) => c.id)).toEqual([2, 5, 7]);
    await new Promise((resolve) => setTimeout(resolve, 100));
    expect(agentRequests(service())).toHaveLength(1);
  });

  it('fails an inspection while no runtime page is connected', async () => {
    setAgentTurns(service(), [turn(call('c1', 'inspectCell', { cellId: 2 })), reply()]);
    const conversation = await mount({ inspect: 'none' });
    conversation.agent().send('go');
    await requestCount(2);
    expect(outcome(conversation.part('c1'))).toEqual({ errorText: 'Error: the runtime page is not connected' });
  });
});

describe('approvals', () => {
  const deletion = (id: string, cellId: number) => call(id, 'deleteCell', { cellId });

  it('waits for the user while the stream has ended, reporting "executing", and takes calls in order', async () => {
    setAgentTurns(service(), [turn(deletion('d1', 2), deletion('d2', 5)), reply()]);
    const conversation = await mount();
    conversation.agent().send('go');
    await waitFor(() => expect(conversation.agent().status).toBe('executing'));
    expect(hasPendingToolInput(conversation.agent().messages)).toBe(true);
    expect(agentRequests(service())).toHaveLength(1);
    conversation.agent().approveFirstToolCall(false);
    await waitFor(() => expect(conversation.part('d1')?.state).toBe('output-error'));
    expect(conversation.part('d2')?.state).toBe('input-available');
    expect(conversation.agent().status).toBe('executing');
    conversation.agent().approveFirstToolCall(true);
    await requestCount(2);
    expect([outcome(conversation.part('d1')), outcome(conversation.part('d2'))]).toEqual([
      { errorText: 'Error: user denied tool call' }, { state: 'output-available', output: true },
    ]);
    expect(conversation.notebook().cells.map((c) => c.id)).toEqual([2, 7]);
  });

  it('counts the first decision only, whoever makes it', async () => {
    setAgentTurns(service(), [turn(deletion('d1', 2)), reply()]);
    const conversation = await mount();
    conversation.agent().send('go');
    await waitFor(() => expect(conversation.part('d1')?.state).toBe('input-available'));
    const approver = conversation.agent().getToolCallApprover(conversation.part('d1')!)!;
    approver(false);
    approver(true);
    await conversation.setPreapproved(true);
    await requestCount(2);
    expect(outcome(conversation.part('d1'))).toEqual({ errorText: 'Error: user denied tool call' });
    expect(conversation.agent().getToolCallApprover(conversation.part('d1')!)).toBeUndefined();
    expect(conversation.notebook().cells.map((c) => c.id)).toEqual([2, 5, 7]);
  });

  it.each([
    ['a denial counts as soon as the input is complete', false, { errorText: 'Error: user denied tool call' }],
    ['an allowance runs the call as soon as the input is complete', true, { state: 'output-available', output: { displays: [{ type: 'text', content: 'cell 8' }], values: { id: 8 }, cellId: 8 } }],
  ])('decided while the input streams: %s', async (_, allow, expected) => {
    setAgentTurns(service(), [{
      chunks: [{ type: 'start' }, { type: 'start-step' },
        { type: 'tool-input-start', toolCallId: 'i1', toolName: 'insertCell' },
        { type: 'tool-input-delta', toolCallId: 'i1', inputTextDelta: '{"mode":"js","code":"x' },
        { hold: 'streaming' },
        { type: 'tool-input-available', toolCallId: 'i1', toolName: 'insertCell', input: { mode: 'js', code: 'x = 1' } },
        { type: 'finish-step' }, { type: 'finish' }],
    }, reply()]);
    const conversation = await mount();
    conversation.agent().send('go');
    await agentHoldReached(service(), 'streaming');
    await waitFor(() => expect(conversation.part('i1')?.state).toBe('input-streaming'));
    const approver = conversation.agent().getToolCallApprover(conversation.part('i1')!);
    expect(approver).toBeTypeOf('function');
    approver!(allow);
    // Decided: no second prompt once the input is complete.
    await waitFor(() => expect(conversation.agent().getToolCallApprover(conversation.part('i1')!)).toBeUndefined());
    releaseAgentHold(service(), 'streaming');
    await requestCount(2);
    expect(outcome(conversation.part('i1'))).toEqual(expected);
    expect(conversation.notebook().cells.map((c) => [c.id, c.value]).at(-1)).toEqual(allow ? [8, 'x = 1'] : [7, expect.anything()]);
  });

  it('"Allow all" allows every pending call, of any mode, and later calls do not wait', async () => {
    setAgentTurns(service(), [
      turn(call('i1', 'insertCell', { mode: 'python', code: 'print(1)' }), call('e1', 'editCell', { cellId: 2, mode: 'r', code: 'x <- 1' }),
        call('i2', 'insertCell', { mode: 'node', code: 'os.exit()', beforeCellId: 2 })),
      turn(deletion('d1', 5)),
      reply(),
    ]);
    const conversation = await mount();
    conversation.agent().send('go');
    await waitFor(() => expect(conversation.agent().status).toBe('executing'));
    expect(conversation.calls().map((p) => p.state)).toEqual(['input-available', 'input-available', 'input-available']);
    // Both inserts are allowed in one go, before the page renders again.
    await conversation.setPreapproved(true);
    await requestCount(3);
    await settled(conversation);
    expect(conversation.calls().map((p) => [p.toolCallId, p.state])).toEqual([
      ['i1', 'output-available'], ['e1', 'output-available'], ['i2', 'output-available'], ['d1', 'output-available'],
    ]);
    expect([conversation.part('i1')?.output, conversation.part('i2')?.output]).toMatchObject([{ cellId: 8 }, { cellId: 9 }]);
    expect(conversation.inspected.toSorted()).toEqual([2, 8, 9]);
    expect(conversation.notebook().cells.map((c) => [c.id, c.mode])).toEqual([[9, 'node'], [2, 'r'], [7, 'js'], [8, 'python']]);
  });
});

describe('stop', () => {
  it('while a tool inspects after the answer ended: the tool reports the abort and the conversation goes on', async () => {
    setAgentTurns(service(), [turn(call('c1', 'inspectCell', { cellId: 2 })), reply()]);
    const conversation = await mount({ inspect: 'never' });
    conversation.agent().send('go');
    await waitFor(() => expect(conversation.inspected).toEqual([2]));
    await waitFor(() => expect(conversation.agent().status).toBe('executing'));
    conversation.agent().stop();
    await requestCount(2);
    expect(outcome(conversation.part('c1'))).toEqual({ errorText: 'AbortError: This operation was aborted' });
    await settled(conversation);
    expect(conversation.agent().status).toBe('ready');
    expect(conversation.agent().error).toBeUndefined();
  });

  it('while a tool inspects and the answer still streams: the abort is reported and posted again', async () => {
    setAgentTurns(service(), [{ chunks: [{ type: 'start' }, { type: 'start-step' }, ...call('c1', 'inspectCell', { cellId: 2 })], hang: true }, reply()]);
    const conversation = await mount({ inspect: 'never' });
    conversation.agent().send('go');
    await waitFor(() => expect(conversation.inspected).toEqual([2]));
    expect(conversation.agent().status).toBe('streaming');
    conversation.agent().stop();
    await waitFor(() => expect(conversation.part('c1')?.state).toBe('output-error'));
    expect(outcome(conversation.part('c1'))).toEqual({ errorText: 'AbortError: This operation was aborted' });
    await requestCount(2);
    expect(partsOf(lastMessage(1))).toMatchObject([{ toolCallId: 'c1', state: 'output-error' }]);
    await settled(conversation);
    expect(conversation.agent().error).toBeUndefined();
  });

  it('keeps pending approvals; an approval after the stop still makes its change', async () => {
    setAgentTurns(service(), [{ chunks: [{ type: 'start' }, { type: 'start-step' }, ...call('i1', 'insertCell', { mode: 'js', code: 'z' })], hang: true }, reply()]);
    const conversation = await mount();
    conversation.agent().send('go');
    await waitFor(() => expect(conversation.part('i1')?.state).toBe('input-available'));
    conversation.agent().stop();
    await waitFor(() => expect(conversation.agent().status).toBe('executing'));
    conversation.agent().approveFirstToolCall(true);
    await waitFor(() => expect(conversation.part('i1')?.state).toBe('output-available'));
    expect(conversation.notebook().cells.map((c) => c.id)).toEqual([2, 5, 7, 8]);
    expect(conversation.inspected).toEqual([8]);
  });
});

describe('failures', () => {
  it('shows a refused request with the answer\'s text, cleared by the next prompt', async () => {
    setAgentTurns(service(), [{ status: 401, body: 'Invalid API key' }, reply('Fine.')]);
    const conversation = await mount();
    conversation.agent().send('one');
    await waitFor(() => expect(conversation.agent().status).toBe('error'));
    expect(conversation.agent().error?.message).toBe('Invalid API key');
    conversation.agent().send('two');
    await waitFor(() => expect(conversation.agent().error).toBeUndefined());
    await settled(conversation);
    expect(conversation.agent().status).toBe('ready');
    expect(conversation.agent().messages.at(-1)?.parts).toContainEqual(expect.objectContaining({ type: 'text', text: 'Fine.' }));
  });

  it('shows an error the stream reports, cleared by the next prompt', async () => {
    setAgentTurns(service(), [turn(text('Let me'), [{ type: 'error', errorText: 'model overloaded' }]), reply()]);
    const conversation = await mount();
    conversation.agent().send('one');
    await waitFor(() => expect(conversation.agent().status).toBe('error'));
    expect(conversation.agent().error?.message).toBe('model overloaded');
    conversation.agent().send('two');
    await requestCount(2);
    await settled(conversation);
    expect([conversation.agent().status, conversation.agent().error]).toEqual(['ready', undefined]);
  });

  it('fails a request that cannot reach the service', async () => {
    const closed = createServer();
    await new Promise<void>((resolve) => closed.listen(0, '127.0.0.1', resolve));
    const { port } = closed.address() as AddressInfo;
    await new Promise((resolve) => closed.close(resolve));
    const conversation = await mount({ host: { agentOrigin: `http://127.0.0.1:${port}` } });
    conversation.agent().send('one');
    await waitFor(() => expect(conversation.agent().status).toBe('error'));
    expect(conversation.agent().error).toBeInstanceOf(Error);
  });
});
