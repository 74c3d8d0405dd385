// The notebook store's reducer and its table of the 65 action types.
import { cellActions } from './cell-actions.ts';
import { focusActions } from './focus-actions.ts';
import type { NotebookAction, NotebookActionOf, NotebookActionType } from './notebook-action.ts';
import type { EditorCell, EditorNotebook } from './notebook-state.ts';

/** The transition of every action type. */
export const notebookActions: { readonly [T in NotebookActionType]: (notebook: EditorNotebook, action: NotebookActionOf<T>) => EditorNotebook } = {
  ...cellActions,
  ...focusActions,
};

/**
 * Applies one action. Unknown types, missing cells and duplicate ids are faults of the
 * dispatching code and throw; the given state is never changed.
 */
export function notebookReducer(state: EditorNotebook, action: NotebookAction): EditorNotebook {
  const type = action?.type;
  if (typeof type !== 'string' || !Object.hasOwn(notebookActions, type)) {
    throw new TypeError('unknown action type: ' + String(type));
  }
  const transition = notebookActions[type] as (notebook: EditorNotebook, action: NotebookAction) => EditorNotebook;
  const next = transition(state, action);
  if (!sameIds(state.cells, next.cells) && new Set(next.cells.map((cell) => cell.id)).size !== next.cells.length) {
    throw new Error('duplicate cell id');
  }
  return next;
}

/**
 * True when the two lists hold the same ids at the same places: most actions change cells
 * in place, and then the ids, unique before, are unique still. A pass without the set.
 */
function sameIds(previous: readonly EditorCell[], next: readonly EditorCell[]): boolean {
  if (previous === next) return true;
  if (previous.length !== next.length) return false;
  for (let index = 0; index < next.length; index++) {
    if (previous[index] !== next[index] && previous[index].id !== next[index].id) return false;
  }
  return true;
}

/**
 * The reducer as the page uses it: a faulty action is reported on the console and not
 * applied, so the editor keeps showing the notebook instead of going blank.
 */
export function pageNotebookReducer(state: EditorNotebook, action: NotebookAction): EditorNotebook {
  try {
    return notebookReducer(state, action);
  } catch (error) {
    console.error('notebook action not applied:', action, error);
    return state;
  }
}
