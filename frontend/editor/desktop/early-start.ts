// The editor's start made by the page's first script, before the editor's components have
// loaded: the window's notebook read, the store's beginning made from it, and the runtime
// page answered with it. The editor, loaded once the first outputs are on screen, goes on
// from there (editor-page.tsx).
import { isFocused } from '../state/cell-visibility.ts';
import { StoreStart } from '../state/store-start.ts';
import { startRuntime, type RuntimeStart } from '../runtime/runtime-start.ts';
import { updateSlice } from '../runtime/runtime-bridge.ts';
import { takeFormsFrom } from '../runtime/runtime-sync.ts';
import type { TranspileWorker } from '../runtime/transpile-worker-start.ts';
import type { EditorCell } from '../state/notebook-state.ts';
import type { RuntimeCellForm } from '@quorvalent/notebook';
import { startEditor, type DesktopImplementation, type EditorStartState } from './editor-start.ts';
import type { StartCalls } from './start-calls.ts';

/** The editor's start with what began before the editor. */
export interface EarlyStart {
  readonly start: EditorStartState;
  readonly store: StoreStart<DesktopImplementation>;
  /** The runtime page's connection; null when the page started no frame for it. */
  readonly runtime: RuntimeStart | null;
  /**
   * The editor is wanted at once, not after the first outputs: a notebook without cells,
   * or one whose cell asks for the keyboard (a new notebook's first cell), whose keys are
   * for that cell's code editor.
   */
  readonly editorFirst: boolean;
}

/** The longest the first update waits for the worker's forms before the page transpiles them itself. */
export const workerFormsWait = 1000;

/**
 * Makes the start from the start calls, and connects to the runtime frame that the page's
 * first script started; `onFirstOutputs` is told at the runtime page's first report. The
 * cells of the first update are transpiled by `worker`, when given, off the page's thread.
 */
export async function startEarly(calls: StartCalls, onFirstOutputs: () => void, worker: TranspileWorker | null = null): Promise<EarlyStart> {
  const start = await startEditor(calls);
  const store = new StoreStart(start.initial, start.implementation);
  const cells = store.notebook.cells;
  if (worker) transpileFirstCells(cells, worker);
  const runtime = startRuntime(start.workerConfig, store, onFirstOutputs);
  return { start, store, runtime, editorFirst: cells.length === 0 || cells.some(isFocused) };
}

/**
 * Has `worker` transpile the cells that the runtime page's first update sends: the update
 * waits for their forms (at most `workerFormsWait`), and the page's thread is free meanwhile.
 */
export function transpileFirstCells(cells: readonly EditorCell[], worker: TranspileWorker): Promise<readonly (RuntimeCellForm | null)[]> {
  const first = cells.slice(0, updateSlice);
  const forms = worker.transpile(first);
  takeFormsFrom(first, forms, workerFormsWait);
  return forms;
}
