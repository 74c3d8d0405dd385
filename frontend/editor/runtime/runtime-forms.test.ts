// Where the runtime page's forms of the cells come from before the transpiler has loaded:
// each case starts from a page whose transpiler module has not been loaded yet.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { Cell, RuntimeCellForm } from '@quorvalent/notebook';
import type { EditorNotebook } from '../state/notebook-state.ts';
import type { WorkerMessage } from '../state/notebook-context.ts';
import { makeNotebook } from '../testing/notebooks.ts';

// The cells' values, in the order the page transpiled them.
let transpiled: string[] = [];
let sync: typeof import('./runtime-sync.ts');

/**
 * A page whose transpiler module has not been loaded yet. With `failing` its load fails
 * (the module gives no transpiler: the notebook package's index, which the page imports
 * first, re-exports the same module, so the import itself cannot fail here).
 */
async function freshPage(failing = false) {
  vi.resetModules();
  vi.doMock('@quorvalent/notebook/transpile-cell', () => {
    return {
      get transpileCell() {
        if (failing) throw new Error('the chunk is missing');
        return (cell: Cell) => {
          transpiled.push(cell.value);
          return { body: `() => ${JSON.stringify(cell.value)}`, inputs: [], outputs: [], autodisplay: true };
        };
      },
    };
  });
  sync = await import('./runtime-sync.ts');
}

beforeEach(async () => {
  transpiled = [];
  await freshPage();
});
afterEach(() => vi.useRealTimers());

function sender() {
  const messages: WorkerMessage[] = [];
  const send = (previous: EditorNotebook, next: EditorNotebook) =>
    sync.sendNotebookUpdate(previous, next, (message) => void messages.push(message), () => new Promise(() => {}), () => {});
  return { messages, send };
}

const bodies = (message: WorkerMessage) => (message.actions as { body?: string }[]).flatMap((action) => (action.body === undefined ? [] : [action.body]));

describe('the transpiler, loaded at first use', () => {
  it('holds the first update until it has loaded, then sends every cell transpiled', async () => {
    const { messages, send } = sender();
    const notebook = makeNotebook([{ value: 'a' }, { value: 'b' }]);
    const waiting = send(sync.emptyRuntimeNotebook(), notebook);
    expect(waiting).toBeInstanceOf(Promise);
    expect(messages).toEqual([]);
    await waiting;
    expect(send(sync.emptyRuntimeNotebook(), notebook)).toBe(true);
    expect(bodies(messages[0])).toEqual(['() => "b"', '() => "a"']);
  });

  it('that cannot be loaded leaves each cell a body that says so, and the update goes', async () => {
    await freshPage(true);
    const { messages, send } = sender();
    const notebook = makeNotebook([{ value: 'a' }]);
    await expect(sync.loadTranspiler()).rejects.toThrow('the chunk is missing');
    expect(send(sync.emptyRuntimeNotebook(), notebook)).toBe(true);
    const [body] = bodies(messages[0]);
    expect(body).toMatch(/^\(\) => \{ throw new Error\(".*the transpiler could not be loaded: the chunk is missing"\); \}$/);
    expect(transpiled).toEqual([]);
  });
});

describe('forms made elsewhere', () => {
  const elsewhere = (cell: Cell): RuntimeCellForm => ({ body: `() => "elsewhere ${cell.value}"` });

  it('are sent as they came, the cells they leave out transpiled here, and nothing goes before they come', async () => {
    const { messages, send } = sender();
    const notebook = makeNotebook([{ value: 'a' }, { value: 'b' }, { value: 'c' }]);
    let answer: (forms: (RuntimeCellForm | null)[]) => void = () => {};
    const taken = sync.takeFormsFrom(notebook.cells, new Promise((resolve) => (answer = resolve)), 10_000);
    const waiting = send(sync.emptyRuntimeNotebook(), notebook);
    expect(waiting).toBeInstanceOf(Promise);
    answer(notebook.cells.map((cell) => (cell.value === 'b' ? null : elsewhere(cell))));
    await taken;
    await waiting;
    // The cell left out waits for the transpiler like any other.
    await send(sync.emptyRuntimeNotebook(), notebook);
    expect(send(sync.emptyRuntimeNotebook(), notebook)).toBe(true);
    expect(bodies(messages[0])).toEqual(['() => "elsewhere c"', '() => "b"', '() => "elsewhere a"']);
    expect(transpiled).toEqual(['b']);
  });

  it('that fail or do not come in time leave the cells to this page', async () => {
    vi.useFakeTimers();
    const { messages, send } = sender();
    const notebook = makeNotebook([{ value: 'a' }]);
    const taken = sync.takeFormsFrom(notebook.cells, new Promise(() => {}), 500);
    const waiting = send(sync.emptyRuntimeNotebook(), notebook);
    expect(waiting).toBeInstanceOf(Promise);
    await vi.advanceTimersByTimeAsync(500);
    await taken;
    vi.useRealTimers();
    await send(sync.emptyRuntimeNotebook(), notebook);
    expect(send(sync.emptyRuntimeNotebook(), notebook)).toBe(true);
    expect(bodies(messages[0])).toEqual(['() => "a"']);

    const failed = makeNotebook([{ value: 'b' }]);
    await sync.takeFormsFrom(failed.cells, Promise.reject(new Error('the worker failed')), 10_000);
    expect(send(sync.emptyRuntimeNotebook(), failed)).toBe(true);
    expect(bodies(messages[1])).toEqual(['() => "b"']);
  });

  it('are not taken for a cell that has changed since', async () => {
    const { messages, send } = sender();
    const notebook = makeNotebook([{ value: 'a' }]);
    const [cell] = notebook.cells;
    await sync.takeFormsFrom(notebook.cells, Promise.resolve([elsewhere(cell)]), 10_000);
    const edited = { ...notebook, cells: [{ ...cell, value: 'a2' }] };
    await send(sync.emptyRuntimeNotebook(), edited);
    expect(send(sync.emptyRuntimeNotebook(), edited)).toBe(true);
    expect(bodies(messages[0])).toEqual(['() => "a2"']);
  });
});
