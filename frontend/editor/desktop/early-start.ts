// The editor's start made by the page's first script, before the editor's components have
// loaded: the window's notebook read, the store's beginning made from it, and the runtime
// page answered with it. The editor, loaded once the first outputs are on screen, goes on
// from there (editor-page.tsx).
import { isFocused } from '../state/cell-visibility.ts';
import { StoreStart } from '../state/store-start.ts';
import { startRuntime, type RuntimeStart } from '../runtime/runtime-start.ts';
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

/**
 * Makes the start from the start calls, and connects to the runtime frame that the page's
 * first script started; `onFirstOutputs` is told at the runtime page's first report.
 */
export async function startEarly(calls: StartCalls, onFirstOutputs: () => void): Promise<EarlyStart> {
  const start = await startEditor(calls);
  const store = new StoreStart(start.initial, start.implementation);
  const runtime = startRuntime(start.workerConfig, store, onFirstOutputs);
  const cells = store.notebook.cells;
  return { start, store, runtime, editorFirst: cells.length === 0 || cells.some(isFocused) };
}
