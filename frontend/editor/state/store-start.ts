// The page's first state, and the beginning of a store made before the store itself: the
// runtime page gets its first update while the editor's components still load, and the
// store that they make later goes on from that same state.
import type { NotebookAction, NotebookDispatch } from './notebook-action.ts';
import { createEditorNotebook, type EditorCell, type EditorNotebook, type EditorNotebookInit } from './notebook-state.ts';
import { estimatedEditorHeight, isEditorShown } from './cell-visibility.ts';
import { createNotebookContext, type NotebookContext } from './notebook-context.ts';

/**
 * The page's first state: every cell whose code editor is shown starts with an estimate of
 * its editor's height, which its editor replaces once it is built and measured. The page
 * builds editors only near the window, and the runtime page lays out every output below
 * such a cell by that height: without the estimate they would all move down as the
 * editors above them are built.
 */
export function createPageNotebook(initial: EditorNotebookInit): EditorNotebook {
  const notebook = createEditorNotebook(initial);
  let cells: EditorCell[] | null = null;
  notebook.cells.forEach((cell, index) => {
    if (cell.editorHeight !== undefined || !isEditorShown(cell)) return;
    cells ??= notebook.cells.slice();
    cells[index] = { ...cell, editorHeight: estimatedEditorHeight(cell) };
  });
  return cells === null ? notebook : { ...notebook, cells };
}

/**
 * A store's first state and context, made before the store. Its `dispatch` keeps the
 * actions until the store takes over (`pending`, then `handTo`) and passes them on after.
 */
export class StoreStart<Host extends object = object> {
  /** The store's first state. */
  readonly notebook: EditorNotebook;
  /** The store's context, made from the host's members. */
  readonly context: NotebookContext<Host>;
  private readonly queued: NotebookAction[] = [];
  private store: NotebookDispatch | null = null;

  constructor(initial: EditorNotebookInit, implementation: Host) {
    this.notebook = createPageNotebook(initial);
    this.context = createNotebookContext(this.dispatch, implementation);
  }

  /** Dispatches to the store once it has taken over; keeps the action until then. */
  readonly dispatch: NotebookDispatch = (action) => {
    if (this.store) this.store(action);
    else this.queued.push(action);
  };

  /** The actions dispatched before the store took over, in order, for it to apply to `notebook`. */
  pending(): readonly NotebookAction[] {
    return this.queued;
  }

  /**
   * From now on `dispatch` goes to the store's own, which has applied what was pending.
   * (Those stay listed: a store made again from this start applies them again.)
   */
  handTo(store: NotebookDispatch): void {
    this.store = store;
  }
}
