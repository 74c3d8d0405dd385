// The extension sets of cell code editors, built once and shared by every cell: the
// common set, its read-only form, and its editable form that also reports focus.
import { autocompletion, closeBrackets } from '@codemirror/autocomplete';
import { history } from '@codemirror/commands';
import { bracketMatching, foldGutter, indentOnInput } from '@codemirror/language';
import { highlightSelectionMatches } from '@codemirror/search';
import { EditorState, type Extension } from '@codemirror/state';
import {
  crosshairCursor, drawSelection, dropCursor, EditorView, highlightActiveLineGutter, highlightSpecialChars, keymap,
  rectangularSelection,
} from '@codemirror/view';
import { cellContextField, cellModeField, getCellContext } from './cell-context.ts';
import { cellKeymap } from './cell-keymap.ts';
import { cellLanguage, cellModeReconfiguration, cellPlaceholder, initialCellLanguage } from './cell-language.ts';
import { cellEditorTheme, cellSyntaxHighlighting } from './cell-theme.ts';
import { openViewTracker } from './format-cell.ts';
import { editorFocusMarks } from './editor-focus-marks.ts';
import { cursorBlink } from './cursor-blink.ts';

/** Reports every change of the text as `dirty`, whatever made it. */
export const cellEditListener = EditorView.updateListener.of((update) => {
  const cell = getCellContext(update.state);
  if (!cell) return;
  for (const tr of update.transactions) {
    if (tr.docChanged) cell.dispatch({ type: 'dirty', id: cell.id, state: tr.state });
  }
});

/**
 * Reports `focus` when the editor gains the keyboard focus. Losing it reports nothing (the
 * cell view decides what leaving means) but drops a page selection left inside the editor.
 */
export const cellFocusListener = EditorView.domEventHandlers({
  focus(_event, view) {
    const cell = getCellContext(view.state);
    if (cell) cell.dispatch({ type: 'focus', id: cell.id });
    return false;
  },
  blur(_event, view) {
    const selection = view.root instanceof Document ? view.root.getSelection() : document.getSelection();
    if (selection?.focusNode && view.contentDOM.contains(selection.focusNode)) selection.removeAllRanges();
    return false;
  },
});

/** What every cell code editor has. */
export const cellEditorExtensions: Extension = [
  EditorView.lineWrapping,
  foldGutter(),
  highlightSpecialChars(),
  history(),
  // Blinking by a timer of its own (cursor-blink.ts), not by the library's animation.
  drawSelection({ cursorBlinkRate: 0 }),
  cursorBlink,
  dropCursor(),
  cellEditorTheme,
  cellEditListener,
  EditorState.allowMultipleSelections.of(true),
  indentOnInput(),
  cellSyntaxHighlighting,
  bracketMatching(),
  closeBrackets(),
  autocompletion(),
  rectangularSelection(),
  crosshairCursor(),
  highlightActiveLineGutter(),
  highlightSelectionMatches(),
  keymap.of(cellKeymap),
  cellContextField,
  cellModeField,
  cellPlaceholder.of([]),
  cellLanguage.of(initialCellLanguage),
  // The mode's effects reconfigure the two compartments; formatting checks the view is still open.
  cellModeReconfiguration,
  openViewTracker,
  editorFocusMarks,
];

/** The set of read-only notebooks: nothing can be typed, and focus is not reported. */
export const readOnlyCellEditorExtensions: Extension = [cellEditorExtensions, EditorView.editable.of(false)];

/** The set of every other notebook. */
export const editableCellEditorExtensions: Extension = [cellEditorExtensions, cellFocusListener];
