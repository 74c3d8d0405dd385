import { beforeAll, describe, expect, it, vi } from 'vitest';
import type { Cell } from '@quorvalent/notebook';
import type { NotebookAction } from '../state/notebook-action.ts';
import { notebookReducer } from '../state/notebook-actions.ts';
import type { EditorCellInit, EditorNotebook } from '../state/notebook-state.ts';
import type { WorkerAnswer, WorkerMessage } from '../state/notebook-context.ts';
import { editorState, makeNotebook, seededRandom } from '../testing/notebooks.ts';
import {
  buildUpdateActions,
  diffNotebooks,
  emptyRuntimeNotebook,
  failingBody,
  firstCellChanged,
  loadTranspiler,
  maxTitleLength,
  sendNotebookUpdate,
  type NotebookDiff,
  type UpdateAction,
} from './runtime-sync.ts';

// A stand-in transpiler: "syntax" in a cell's source is a syntax error, "crash" a fault
// of the transpiler itself, "typed" a cell that waits for the compiler to load; anything
// else gives a body that names the cell's value.
const compiler = vi.hoisted(() => {
  let loaded = () => {};
  return { loading: new Promise<void>((resolve) => (loaded = resolve)), loaded: () => loaded() };
});
// The page loads the transpiler's module at first use.
vi.mock('@quorvalent/notebook/transpile-cell', async (original) => {
  const actual = await original<typeof import('@quorvalent/notebook/transpile-cell')>();
  const { CompilerLoading } = await import('@quorvalent/notebook');
  return {
    ...actual,
    transpileCell: vi.fn((cell: Cell, options: object) => {
      if (cell.value.includes('typed')) throw new CompilerLoading(compiler.loading);
      if (cell.value.includes('syntax')) throw new SyntaxError('Unexpected "quote" \\ here (1:2)');
      if (cell.value.includes('crash')) throw new TypeError('undefined is not a function');
      return { body: `() => ${JSON.stringify(cell.value)}`, inputs: [], outputs: [], output: cell.output, autodisplay: true, options };
    }),
  };
});
beforeAll(() => loadTranspiler());

const compact = (operations: Iterable<NotebookDiff>) =>
  [...operations].map((operation) => {
    if (operation.type === 'insert' || operation.type === 'move') return `${operation.type} ${operation.id} ${operation.nextId}`;
    if (operation.type === 'remove' || operation.type === 'modify') return `${operation.type} ${operation.id}`;
    return `${operation.type} ${operation.file.name}`;
  });

const byIds = (cellIds: number[], fields: Record<number, EditorCellInit> = {}) =>
  makeNotebook(cellIds.map((id) => ({ id, value: `v${id}`, ...fields[id] })));

describe('diffNotebooks', () => {
  it.each<[number[], number[], string[]]>([
    [[1, 2, 3], [3, 1, 2], ['move 2 null', 'move 1 2']],
    [[1, 2, 3], [2, 3, 1], ['move 1 null']],
    [[1, 2, 3], [1, 3, 2], ['move 2 null']],
    [[1, 2, 3], [3, 2, 1], ['move 1 null', 'move 2 1']],
    [[1, 2, 3], [1, 2, 3, 4], ['insert 4 null']],
    [[1, 2, 3], [4, 1, 2, 3], ['insert 4 1']],
    [[1, 2, 3], [1, 3], ['remove 2']],
    [[1, 2], [2, 5, 1], ['move 1 null', 'insert 5 1']],
    [[], [1, 2], ['insert 2 null', 'insert 1 2']],
    [[1, 2], [], ['remove 1', 'remove 2']],
    [[1, 2, 3], [1, 2, 3], []],
  ])('%j → %j', (previous, next, expected) => {
    expect(compact(diffNotebooks(byIds(previous), byIds(next)))).toEqual(expected);
  });

  it.each<[string, EditorCellInit, string[]]>([
    ['a changed value', { value: 'new' }, ['modify 2']],
    ['a run', { run: 1 }, ['modify 2']],
    ['hidden', { hidden: true }, ['modify 2']],
    ['an output gained', { output: 'x' }, ['modify 2']],
    ['a mode with its fields', { mode: 'python' }, ['modify 2']],
    ['a newer since', { since: new Date(10) }, ['modify 2']],
    ['pinned', { pinned: false }, []],
    ['the editor fields', { autofocus: 3, selected: true, hover: true, dirty: true, workerHeight: 9, workerState: 2 }, []],
  ])('modifies a cell for %s', (_, change, expected) => {
    const previous = byIds([1, 2, 3], { 2: { since: new Date(5) } });
    const next = byIds([1, 2, 3], { 2: { since: new Date(5), ...change } });
    expect(compact(diffNotebooks(previous, next))).toEqual(expected);
  });

  it('compares since by time: an equal or older one is no reason, a first one is', () => {
    const at = (time?: number) => byIds([1], { 1: { mode: 'sql', since: time === undefined ? undefined : new Date(time) } });
    expect(compact(diffNotebooks(at(5), at(5)))).toEqual([]);
    expect(compact(diffNotebooks(at(5), at(4)))).toEqual([]);
    expect(compact(diffNotebooks(at(), at(4)))).toEqual(['modify 1']);
    expect(compact(diffNotebooks(at(4), at()))).toEqual([]);
  });

  it('puts a modify before the same cell’s move and never moves an inserted cell', () => {
    const previous = byIds([1, 2]);
    const next = byIds([2, 1, 3], { 1: { value: 'changed' } });
    expect(compact(diffNotebooks(previous, next))).toEqual(['insert 3 null', 'modify 1', 'move 1 3']);
  });

  it('diffs files by identity, only when the set changed', () => {
    const [a, b, c] = ['a', 'b', 'c'].map((name) => new File([], name));
    const previous = makeNotebook([], { files: new Set([a, b]) });
    expect(compact(diffNotebooks(previous, { ...previous, files: new Set([c, b, new File([], 'a')]) }))).toEqual(['detachFile a', 'attachFile c', 'attachFile a']);
    expect(compact(diffNotebooks(previous, { ...previous }))).toEqual([]);
  });

  it('is lazy', () => {
    const operations = diffNotebooks(byIds([1, 2, 3]), byIds([]));
    expect(operations.next().value).toEqual({ type: 'remove', id: 1 });
  });
});

describe('diffNotebooks against a model of the runtime page', () => {
  // The runtime page's list, applying the operations one at a time and refusing any it could not apply.
  function applyToRuntime(list: number[], operations: NotebookDiff[]): number[] {
    const runtime = [...list];
    const modified = new Set<number>();
    const placed = new Set<number>();
    const at = (id: number | null) => {
      if (id === null) return runtime.length;
      const index = runtime.indexOf(id);
      if (index < 0) throw new Error(`nextId ${id} is not in the runtime page`);
      return index;
    };
    for (const operation of operations) {
      if (operation.type === 'remove') {
        if (!runtime.includes(operation.id)) throw new Error(`remove of unknown ${operation.id}`);
        runtime.splice(runtime.indexOf(operation.id), 1);
      } else if (operation.type === 'insert') {
        if (runtime.includes(operation.id)) throw new Error(`insert of held ${operation.id}`);
        runtime.splice(at(operation.nextId), 0, operation.id);
        placed.add(operation.id);
      } else if (operation.type === 'move') {
        if (placed.has(operation.id)) throw new Error(`cell ${operation.id} placed twice`);
        runtime.splice(at(operation.id), 1);
        runtime.splice(at(operation.nextId), 0, operation.id);
        placed.add(operation.id);
      } else if (operation.type === 'modify') {
        if (modified.has(operation.id) || placed.has(operation.id)) throw new Error(`modify of ${operation.id} out of order`);
        if (!runtime.includes(operation.id)) throw new Error(`modify of unknown ${operation.id}`);
        modified.add(operation.id);
      }
    }
    return runtime;
  }

  it('turns random previous lists into random next lists with valid operations only', () => {
    for (let seed = 1; seed <= 400; seed++) {
      const random = seededRandom(seed);
      const size = Math.floor(random() * 12);
      const previous = byIds(Array.from({ length: size }, (_, index) => index + 1));
      const kept = previous.cells.filter(() => random() > 0.25);
      const added = Array.from({ length: Math.floor(random() * 4) }, (_, index) => ({ ...previous.cells[0], id: 100 + index, value: 'new' }));
      const shuffled = [...kept, ...added].map((cell) => ({ cell, key: random() })).sort((x, y) => x.key - y.key).map(({ cell }) => cell);
      const changed = new Set<number>();
      const nextCells = shuffled.map((cell) => {
        if (cell.id >= 100 || random() > 0.2) return cell;
        changed.add(cell.id);
        return random() > 0.5 ? { ...cell, value: cell.value + '!' } : { ...cell, run: cell.run + 1 };
      });
      const next: EditorNotebook = { ...previous, cells: nextCells };
      const operations = [...diffNotebooks(previous, next)];
      const context = `seed ${seed}: ${previous.cells.map((cell) => cell.id)} → ${nextCells.map((cell) => cell.id)}: ${compact(operations)}`;
      expect(applyToRuntime(previous.cells.map((cell) => cell.id), operations), context).toEqual(nextCells.map((cell) => cell.id));
      const modifies = operations.filter((operation) => operation.type === 'modify').map((operation) => operation.id);
      expect(modifies.sort(), context).toEqual([...changed].sort());
      // When the kept cells keep their relative order, nothing moves.
      const moves = operations.filter((operation) => operation.type === 'move').length;
      const keptOrder = nextCells.filter((cell) => cell.id < 100).map((cell) => cell.id);
      const sorted = [...keptOrder].sort((x, y) => x - y);
      if (keptOrder.join() === sorted.join()) expect(moves, context).toBe(0);
      expect(moves, context).toBeLessThan(Math.max(1, keptOrder.length));
    }
  });

  it('sends the next slice of a notebook as inserts before the cells after them, with the changed cells before it modified', () => {
    for (let seed = 1; seed <= 100; seed++) {
      const random = seededRandom(seed);
      const previous = byIds(Array.from({ length: Math.floor(random() * 8) }, (_, index) => index + 1));
      const changed = previous.cells.map((cell) => (random() > 0.7 ? { ...cell, run: cell.run + 1 } : cell));
      const added = Array.from({ length: 1 + Math.floor(random() * 5) }, (_, index) => ({ ...byIds([1]).cells[0], id: 100 + index }));
      const next: EditorNotebook = { ...previous, cells: [...changed, ...added] };
      const operations = [...diffNotebooks(previous, next)];
      const context = `seed ${seed}: ${compact(operations)}`;
      expect(applyToRuntime(previous.cells.map((cell) => cell.id), operations), context).toEqual(next.cells.map((cell) => cell.id));
      expect(operations.map((operation) => operation.type), context).toEqual([
        ...added.map(() => 'insert'),
        ...changed.filter((cell, index) => cell !== previous.cells[index]).map(() => 'modify'),
      ]);
    }
  });
});

describe('buildUpdateActions', () => {
  it('transpiles inserts and modifies with resolveLocalImports and copies the transpiled fields', () => {
    const previous = byIds([1, 2]);
    const next = byIds([1, 2, 3], { 2: { value: 'changed' }, 3: { author: 'agent' } });
    expect(buildUpdateActions(previous, next)).toEqual([
      { type: 'insert', id: 3, nextId: null, mode: 'js', author: 'agent', body: '() => "v3"', inputs: [], outputs: [], autodisplay: true },
      { type: 'modify', id: 2, body: '() => "changed"', inputs: [], outputs: [], autodisplay: true },
    ]);
  });

  it('gives an unknown mode an empty body and a syntax error a body that throws it', () => {
    const actions = buildUpdateActions(emptyRuntimeNotebook(), { ...byIds([1, 2], { 1: { mode: 'cobol' }, 2: { value: 'syntax' } }), theme: '' });
    expect(actions).toEqual([
      { type: 'insert', id: 2, nextId: null, mode: 'js', body: '() => { throw new SyntaxError("Unexpected \\"quote\\" \\\\ here (1:2)"); }' },
      { type: 'insert', id: 1, nextId: 2, mode: 'cobol', body: '() => {}' },
    ]);
    const thrown = (() => {
      try {
        new Function(`return (${(actions[0] as { body: string }).body})`)()();
      } catch (error) {
        return error;
      }
    })();
    expect(thrown).toBeInstanceOf(SyntaxError);
    expect((thrown as Error).message).toBe('Unexpected "quote" \\ here (1:2)');
  });

  it('turns any other transpiler fault into a body that throws, so the update still goes out', () => {
    const actions = buildUpdateActions(byIds([1]), byIds([1, 2], { 2: { value: 'crash' } }));
    expect(actions).toEqual([{ type: 'insert', id: 2, nextId: null, mode: 'js', body: failingBody(new TypeError('undefined is not a function')) }]);
    expect(failingBody(new TypeError('x'))).toBe('() => { throw new Error("internal transpiler error: x"); }');
  });

  it('adds resizes for editors that opened, closed or came with a new cell, then the theme last', () => {
    const previous = byIds([1, 2, 3], { 1: { editorHeight: 30 }, 2: { editorHeight: 40 } });
    const next = { ...byIds([1, 2, 3, 4], { 1: { editorHeight: 30 }, 3: { editorHeight: 20 }, 4: { editorHeight: 29 } }), theme: 'ink' };
    expect(buildUpdateActions(previous, next).filter((action) => action.type !== 'insert')).toEqual([
      { type: 'resize', id: 2, height: 0 },
      { type: 'resize', id: 3, height: 20 },
      { type: 'resize', id: 4, height: 29 },
      { type: 'theme', theme: 'ink' },
    ]);
  });
});

describe('sendNotebookUpdate', () => {
  function recorder() {
    const messages: WorkerMessage[] = [];
    const requests: { message: WorkerMessage; answer: (answer: Partial<WorkerAnswer>) => void }[] = [];
    const dispatched: NotebookAction[] = [];
    const workerMessage = vi.fn((message: WorkerMessage) => void messages.push(message));
    const workerRequest = vi.fn(
      (message: WorkerMessage) =>
        new Promise<WorkerAnswer>((resolve) => requests.push({ message, answer: (answer) => resolve({ key: 'k', ...answer }) })),
    );
    const dispatch = (action: NotebookAction) => void dispatched.push(action);
    return { messages, requests, dispatched, workerMessage, workerRequest, dispatch };
  }

  const send = (r: ReturnType<typeof recorder>, previous: EditorNotebook, next: EditorNotebook) =>
    sendNotebookUpdate(previous, next, r.workerMessage, r.workerRequest, r.dispatch);

  it('sends nothing for focus, hover, selection or pinning', () => {
    const r = recorder();
    let notebook = byIds([1, 2]);
    for (const action of [{ type: 'focus', id: 2 }, { type: 'hover', id: 1 }, { type: 'selectAll' }, { type: 'selectionPin' }] as NotebookAction[]) {
      const next = notebookReducer(notebook, action);
      expect(send(r, notebook, next)).toBe(true);
      notebook = next;
    }
    expect(r.messages).toEqual([]);
    expect(r.requests).toEqual([]);
  });

  it('sends one update, and a retitle only when the first cell changed', async () => {
    const r = recorder();
    const previous = byIds([1, 2]);
    send(r, previous, notebookReducer(previous, { type: 'commit', id: 2, state: editorState('x') }));
    expect(r.messages).toEqual([{ type: 'update', actions: [{ type: 'modify', id: 2, body: '() => "x"', inputs: [], outputs: [], autodisplay: true }] }]);
    expect(r.requests).toEqual([]);
    send(r, previous, notebookReducer(previous, { type: 'commit', id: 1, state: editorState('# Title') }));
    expect(r.messages).toHaveLength(2);
    expect(r.requests.map((request) => request.message)).toEqual([{ type: 'retitle', id: 1 }]);
    r.requests[0].answer({ title: 'Title' });
    await vi.waitFor(() => expect(r.dispatched).toEqual([{ type: 'title', title: 'Title' }]));
  });

  it('sends the whole notebook after a hello, from an empty one', () => {
    const r = recorder();
    const notebook = byIds([4, 7], { 4: { editorHeight: 29 } });
    send(r, emptyRuntimeNotebook(), notebook);
    const [update] = r.messages as unknown as { actions: UpdateAction[] }[];
    expect(update.actions.map((action) => [action.type, 'id' in action ? action.id : action.type === 'theme' ? action.theme : '', 'nextId' in action ? action.nextId : ''])).toEqual([
      ['insert', 7, null],
      ['insert', 4, 7],
      ['resize', 4, ''],
      ['theme', 'air', ''],
    ]);
    expect(r.requests.map((request) => request.message)).toEqual([{ type: 'retitle', id: 4 }]);
    send(r, notebook, emptyRuntimeNotebook());
    expect(r.requests.at(-1)?.message).toEqual({ type: 'retitle' });
  });

  it('applies only the newest retitle answer, and only a string title, capped', async () => {
    const r = recorder();
    const one = byIds([1]);
    const two = byIds([1], { 1: { value: 'second' } });
    const three = byIds([1], { 1: { value: 'third' } });
    send(r, one, two);
    send(r, two, three);
    r.requests[1].answer({ title: 'x'.repeat(maxTitleLength + 50) });
    r.requests[0].answer({ title: 'stale' });
    await vi.waitFor(() => expect(r.dispatched).toHaveLength(1));
    expect(r.dispatched[0]).toEqual({ type: 'title', title: 'x'.repeat(maxTitleLength) });
    send(r, three, one);
    r.requests[2].answer({ title: { toString: () => 'object' } as unknown as string });
    send(r, one, two);
    r.requests[3].answer({ title: '😀'.repeat(maxTitleLength) });
    await vi.waitFor(() => expect(r.dispatched).toHaveLength(2));
    expect((r.dispatched[1] as { title: string }).title).toBe('😀'.repeat(maxTitleLength / 2));
  });

  it('sends nothing while a TypeScript cell waits for the compiler, and answers when to send again', async () => {
    const r = recorder();
    const previous = byIds([1, 2]);
    const sent = send(r, previous, notebookReducer(previous, { type: 'commit', id: 1, state: editorState('typed') }));
    expect(sent).toBeInstanceOf(Promise);
    expect(r.messages).toEqual([]);
    expect(r.requests).toEqual([]);
    compiler.loaded();
    await sent;
  });

  it('asks for a full resync when the update cannot be sent, and reports that it was not sent', () => {
    const r = recorder();
    const report = vi.spyOn(console, 'error').mockImplementation(() => {});
    r.workerMessage.mockImplementationOnce(() => {
      throw new DOMException('could not be cloned', 'DataCloneError');
    });
    const previous = byIds([1]);
    expect(send(r, previous, byIds([1, 2]))).toBe(false);
    expect(r.messages).toEqual([{ type: 'hello' }]);
    expect(report).toHaveBeenCalledOnce();
    report.mockRestore();
  });
});

describe('firstCellChanged', () => {
  const cell = byIds([1]).cells[0];
  it.each<[string, typeof cell | undefined, typeof cell | undefined, boolean]>([
    ['two empty notebooks', undefined, undefined, false],
    ['a gained first cell', undefined, cell, true],
    ['a lost first cell', cell, undefined, true],
    ['the same cell', cell, { ...cell, autofocus: 2, pinned: false, output: 'x' }, false],
    ['a new value', cell, { ...cell, value: 'w' }, true],
    ['a run', cell, { ...cell, run: 1 }, true],
    ['hidden', cell, { ...cell, hidden: true }, true],
    ['a mode', cell, { ...cell, mode: 'md' }, true],
    ['another cell', cell, { ...cell, id: 2 }, true],
  ])('%s → %s', (_, a, b, expected) => {
    expect(firstCellChanged(a, b)).toBe(expected);
  });
});
