// What a cell's closed code editor leaves behind, kept per store rather than in the cell's
// components: the column draws only the cells near the window, so a cell's view comes and
// goes as the page scrolls, and its editor must come back with the same text, selection
// and undo history.
import type { EditorState } from '@codemirror/state';
import type { NotebookDispatch } from '../state/notebook-action.ts';

/** An editor's final state, with the extension set it was made with (read-only or not). */
export interface SavedEditor {
  readonly state: EditorState;
  readonly readOnly: boolean;
}

/** The closed editors of the store that `dispatch` belongs to, by cell id; made on first use. */
export function editorMemory(dispatch: NotebookDispatch): Map<number, SavedEditor> {
  let memory = memories.get(dispatch);
  if (!memory) memories.set(dispatch, (memory = new Map()));
  return memory;
}

/** Forgets what cells no longer in the notebook left behind (`present` tells which are). */
export function forgetRemovedEditors(dispatch: NotebookDispatch, present: (id: number) => boolean): void {
  const memory = memories.get(dispatch);
  if (!memory) return;
  for (const id of memory.keys()) if (!present(id)) memory.delete(id);
}

const memories = new WeakMap<NotebookDispatch, Map<number, SavedEditor>>();
