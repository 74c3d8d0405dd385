// The commands of a cell code editor that act on the notebook: each sends an action with
// the editor's cell id, or declines (returns false) so that the key reaches the next binding.
import type { EditorState, StateCommand } from '@codemirror/state';
import type { EditorView } from '@codemirror/view';
import { isBlank } from '@quorvalent/notebook';
import { getCellContext, getCellMode, type CellContext } from './cell-context.ts';
import type { NotebookDispatch } from '../state/notebook-action.ts';
import { getNotebookContext } from '../state/notebook-context.ts';

/** The modes that ArrowUp and ArrowDown step through in an empty cell, in order. */
export const emptyCellModeCycle: readonly string[] = ['ts', 'md', 'html', 'sql', 'node', 'python', 'r'];

/** Runs `run` with the editor's cell; declines in an editor that has not been told its cell. */
export function cellCommand(run: (cell: CellContext, target: CommandTarget) => boolean): StateCommand {
  return (target) => {
    const cell = getCellContext(target.state);
    return cell ? run(cell, target) : false;
  };
}

/** What a state command works on: the editor's state and its dispatch function. */
export type CommandTarget = Parameters<StateCommand>[0];

export const focusCellDown = cellCommand(({ dispatch, id }) => send(dispatch, { type: 'focusDown', id }));
export const focusCellUp = cellCommand(({ dispatch, id }) => send(dispatch, { type: 'focusUp', id }));
export const undoCellFocus = cellCommand(({ dispatch }) => send(dispatch, { type: 'focusUndo' }));
export const moveCellUp = cellCommand(({ dispatch, id }) => send(dispatch, { type: 'moveUp', id }));
export const moveCellDown = cellCommand(({ dispatch, id }) => send(dispatch, { type: 'moveDown', id }));
export const duplicateCellUp = cellCommand(({ dispatch, id }, { state }) => send(dispatch, { type: 'duplicateUp', id, state }));
export const duplicateCellDown = cellCommand(({ dispatch, id }, { state }) => send(dispatch, { type: 'duplicateDown', id, state }));
export const pinCell = cellCommand(({ dispatch, id }) => send(dispatch, { type: 'pin', id }));
export const hideCell = cellCommand(({ dispatch, id }) => send(dispatch, { type: 'hide', id }));

/** Commits the cell's text, which runs it. */
export const commitCell = cellCommand(({ dispatch, id }, { state }) => send(dispatch, { type: 'commit', id, state }));

/** Merges the cell into the next one when the cursor alone stands at the very end. */
export const mergeCellDown = cellCommand(({ dispatch, id }, { state }) =>
  isSingleCursorAt(state, state.doc.length) && send(dispatch, { type: 'mergeDown', id, state }),
);

/** Merges the cell into the previous one when the cursor alone stands at the very start. */
export const mergeCellUp = cellCommand(({ dispatch, id }, { state }) =>
  isSingleCursorAt(state, 0) && send(dispatch, { type: 'mergeUp', id, state }),
);

/**
 * The step before splitting or inserting: a cell holding only white space is emptied and
 * committed instead, and the key counts as handled (true). False when the cell has text.
 */
export function clearBlankCell(target: CommandTarget): boolean {
  const cell = getCellContext(target.state);
  if (!cell || !isBlank(target.state.doc)) return false;
  const tr = target.state.update({ changes: { from: 0, to: target.state.doc.length } });
  target.dispatch(tr);
  cell.dispatch({ type: 'commit', id: cell.id, state: tr.state });
  return true;
}

export const splitCellDown = cellCommand(({ dispatch, id }, target) =>
  clearBlankCell(target) || send(dispatch, { type: 'splitDown', id, state: target.state }),
);

export const splitCellUp = cellCommand(({ dispatch, id }, target) =>
  clearBlankCell(target) || send(dispatch, { type: 'splitUp', id, state: target.state }),
);

/** Inserts a new cell of the mode before this one (unless this one is blank). */
export function insertCellBefore(mode: string): StateCommand {
  return cellCommand(({ dispatch, id }, target) => clearBlankCell(target) || send(dispatch, { type: 'insertBefore', id, mode }));
}

/** Inserts a new cell of the mode after this one (unless this one is blank). */
export function insertCellAfter(mode: string): StateCommand {
  return cellCommand(({ dispatch, id }, target) => clearBlankCell(target) || send(dispatch, { type: 'insertAfter', id, mode }));
}

/** In an empty cell, steps its mode forward through `emptyCellModeCycle` (without wrapping). */
export const nextEmptyCellMode = stepEmptyCellMode(1);

/** In an empty cell, steps its mode back through `emptyCellModeCycle` (without wrapping). */
export const previousEmptyCellMode = stepEmptyCellMode(-1);

/**
 * With one empty cursor, gives up the keyboard focus and makes the cell the selection
 * cursor, so the notebook keys take over; otherwise declines (Escape then simplifies the
 * selection).
 */
export function leaveCellEditor(view: EditorView): boolean {
  const cell = getCellContext(view.state);
  if (!cell || view.state.selection.ranges.length !== 1 || !view.state.selection.main.empty) return false;
  view.contentDOM.blur();
  cell.dispatch({ type: 'selectionFocus', id: cell.id });
  return true;
}

/** Picks files to attach to the notebook; declines where the host offers no file picker. */
export const attachFilesCommand = cellCommand(({ dispatch }) => {
  const host = getNotebookContext(dispatch);
  if (!host || host.disableFilePicker) return false;
  const input = document.createElement('input');
  input.type = 'file';
  input.multiple = true;
  input.addEventListener('change', () => {
    const files = [...(input.files ?? [])];
    if (files.length > 0) dispatch({ type: 'attachFiles', files });
  });
  input.click();
  return true;
});

/** Consumes a key without doing anything. */
export const swallowKey: StateCommand = () => true;

function stepEmptyCellMode(step: 1 | -1): StateCommand {
  return cellCommand(({ dispatch, id }, { state }) => {
    if (state.doc.length !== 0) return false;
    const index = emptyCellModeCycle.indexOf(getCellMode(state) ?? '');
    if (index < 0) return false;
    const mode = emptyCellModeCycle[index + step];
    // The ends of the cycle keep the key, so the cursor does not leave the cell either.
    if (mode === undefined) return true;
    return send(dispatch, { type: 'mode', id, mode, state });
  });
}

function isSingleCursorAt(state: EditorState, position: number): boolean {
  const { ranges, main } = state.selection;
  return ranges.length === 1 && main.empty && main.head === position;
}

function send(dispatch: NotebookDispatch, action: Parameters<NotebookDispatch>[0]): true {
  dispatch(action);
  return true;
}
