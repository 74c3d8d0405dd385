// The keys of a cell code editor, in the order CodeMirror tries them: the cell's own
// commands first (a command that declines lets the next binding of the key try), then
// CodeMirror's standard keymaps.
import { acceptCompletion, closeBracketsKeymap, completionKeymap } from '@codemirror/autocomplete';
import { defaultKeymap, deleteGroupForward, historyKeymap, indentWithTab } from '@codemirror/commands';
import { foldKeymap } from '@codemirror/language';
import { lintKeymap } from '@codemirror/lint';
import { searchKeymap } from '@codemirror/search';
import type { KeyBinding } from '@codemirror/view';
import {
  attachFilesCommand, commitCell, duplicateCellDown, duplicateCellUp, focusCellDown, focusCellUp, hideCell,
  insertCellAfter, insertCellBefore, leaveCellEditor, mergeCellDown, mergeCellUp, moveCellDown, moveCellUp,
  nextEmptyCellMode, pinCell, previousEmptyCellMode, splitCellDown, splitCellUp, swallowKey, undoCellFocus,
} from './cell-commands.ts';
import { formatCell } from './format-cell.ts';
import { killToLineEnd, yank } from './kill-buffer.ts';

/** The cell's own key bindings, before CodeMirror's standard ones. */
export const cellCommandKeymap: readonly KeyBinding[] = [
  { key: 'Tab', run: acceptCompletion },
  { key: 'Alt-Tab', run: focusCellDown },
  { key: 'Shift-Alt-Tab', run: focusCellUp },
  { key: 'Shift-Mod-j', run: undoCellFocus },
  { key: 'Shift-Enter', run: commitCell },
  { key: 'Ctrl-Shift-ArrowUp', run: moveCellUp },
  { key: 'Ctrl-Shift-ArrowDown', run: moveCellDown },
  { key: 'Mod-Shift-Alt-ArrowUp', run: duplicateCellUp },
  { key: 'Mod-Shift-Alt-ArrowDown', run: duplicateCellDown },
  { key: 'Ctrl-Alt-d', run: mergeCellDown },
  { key: 'Ctrl-Alt-d', run: deleteGroupForward },
  { key: 'Alt-Backspace', run: mergeCellUp },
  { key: 'Alt-Enter', run: splitCellDown },
  { key: 'Shift-Alt-Enter', run: splitCellUp },
  { key: 'Shift-Mod-Enter', run: insertCellBefore('ts') },
  { key: 'Shift-Alt-Mod-Enter', run: insertCellBefore('md') },
  { key: 'Mod-Enter', run: insertCellAfter('ts') },
  { key: 'Alt-Mod-Enter', run: insertCellAfter('md') },
  { key: 'Escape', run: leaveCellEditor },
  { key: 'Mod-.', run: pinCell },
  { key: 'Mod-,', run: hideCell },
  { key: 'Mod-Shift-i', run: formatCell },
  { key: 'Mod-Shift-u', run: attachFilesCommand },
  { key: 'ArrowUp', run: previousEmptyCellMode },
  { key: 'ArrowDown', run: nextEmptyCellMode },
  indentWithTab,
  { key: 'Ctrl-Alt-k', run: swallowKey },
  { key: 'Ctrl-k', run: killToLineEnd },
  // Before the history keys, where Mod-y is redo: Ctrl-y yanks on every platform, and redoes
  // only while the kill buffer is empty (the yank declines then). Mod-Shift-z always redoes.
  { key: 'Ctrl-y', run: yank },
];

/** Every key binding of a cell code editor, in order. */
export const cellKeymap: readonly KeyBinding[] = [
  ...cellCommandKeymap,
  ...closeBracketsKeymap,
  ...defaultKeymap,
  ...searchKeymap,
  ...historyKeymap,
  ...foldKeymap,
  ...completionKeymap,
  ...lintKeymap,
];
