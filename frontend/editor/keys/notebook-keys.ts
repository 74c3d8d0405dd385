// The notebook keys: what keys do while neither a code editor nor a button or form field
// has the keyboard focus (in practice, selection mode), plus Space for the assistant.
import { createKeyHandler, matchesChord, type KeyTableRow } from './key-chords.ts';
import { isEditableTarget } from './key-events.ts';
import type { NotebookDispatch } from '../state/notebook-action.ts';
import { getEditorStates } from '../state/notebook-context.ts';

const run = (dispatch: NotebookDispatch, action: Parameters<NotebookDispatch>[0]) => (dispatch(action), true);

const rows: KeyTableRow<NotebookDispatch>[] = [
  ['Alt-Tab', 'Shift-Alt-Tab', (dispatch, event) => run(dispatch, { type: event.shiftKey ? 'focusLast' : 'focusFirst' })],
  [
    'Alt-Enter', 'Shift-Alt-Enter', 'Mod-Enter', 'Shift-Mod-Enter', 'o', 'Shift-o',
    (dispatch, event) => run(dispatch, { type: event.shiftKey ? 'insertBeforeFocus' : 'insertAfterFocus', mode: event.altKey ? 'md' : 'ts' }),
  ],
  ['Shift-Mod-j', (dispatch) => run(dispatch, { type: 'focusUndo' })],
  ['Shift-Enter', (dispatch) => run(dispatch, { type: 'selectionRun', states: getEditorStates(dispatch) })],
  ['Enter', (dispatch) => run(dispatch, { type: 'focusSelection' })],
  ['Escape', (dispatch) => run(dispatch, { type: 'selectNone' })],
  ['Shift-a', (dispatch) => run(dispatch, { type: 'selectAll' })],
  ['Shift-ArrowDown', 'Shift-j', 'j', (dispatch, event) => run(dispatch, { type: 'selectionFocusDown', select: event.shiftKey })],
  ['Shift-ArrowUp', 'Shift-k', 'k', (dispatch, event) => run(dispatch, { type: 'selectionFocusUp', select: event.shiftKey })],
  ['Alt-Shift-ArrowDown', (dispatch) => run(dispatch, { type: 'selectionDuplicateDown', states: getEditorStates(dispatch) })],
  ['Alt-Shift-ArrowUp', (dispatch) => run(dispatch, { type: 'selectionDuplicateUp', states: getEditorStates(dispatch) })],
  ['x', (dispatch) => run(dispatch, { type: 'selectionFocusSelect' })],
  ['.', (dispatch) => run(dispatch, { type: 'selectionPin' })],
  [',', (dispatch) => run(dispatch, { type: 'selectionHide' })],
  ['Alt-Backspace', 'd', (dispatch) => run(dispatch, { type: 'selectionRemove' })],
  ['Alt-ArrowDown', (dispatch) => run(dispatch, { type: 'selectionMoveDown' })],
  ['Alt-ArrowUp', (dispatch) => run(dispatch, { type: 'selectionMoveUp' })],
];

/** The notebook key table; its context is the store's dispatch function. */
export const notebookKeys = createKeyHandler<NotebookDispatch>(rows);

/** True for a key pressed without Ctrl, Meta or Alt, so that browser and system chords keep their meaning. */
export function isPlainKey(event: KeyboardEvent): boolean {
  return !event.ctrlKey && !event.metaKey && !event.altKey;
}

/**
 * The page-wide key-down listener of the notebook keys. Keys aimed at code editors and
 * form controls are left alone, and so are keys no command takes, so they fall through.
 * `flashRun` plays the Run button's flash.
 */
export function notebookKeyListener(dispatch: NotebookDispatch, flashRun: () => void): (event: KeyboardEvent) => void {
  return (event) => {
    if (isEditableTarget(event.target)) return;
    let handled = Boolean(notebookKeys(dispatch, event));
    if (!handled && event.key === ' ' && isPlainKey(event)) {
      dispatch({ type: 'aiToggle' });
      handled = true;
    }
    if (!handled) return;
    if (matchesChord(event, 'Shift-Enter')) flashRun();
    event.preventDefault();
    event.stopPropagation();
  };
}
