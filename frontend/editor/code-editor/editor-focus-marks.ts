// Focus styling that follows the code editors without page-wide `:has()` rules: the cell
// area around a focused editor, and the notebook root while any editor has the focus,
// carry the attribute "data-editor-focused" (an attribute, which React leaves alone, not
// a class it would overwrite). Restyling then touches only the elements whose rules name
// it, once per focus change, instead of the whole page on every change or cursor blink
// inside an editor.
import { EditorView } from '@codemirror/view';
import { editorFocusAttribute, editorFocusedAttribute } from './editor-focus-attributes.ts';

/** Keeps the marked elements' attribute in step with the editor's focus. */
export const editorFocusMarks = EditorView.updateListener.of((update) => {
  if (update.focusChanged) markEditorFocus(update.view);
});

/** Sets the marks of the elements around `view` (also when it is being destroyed, as no longer focused). */
export function markEditorFocus(view: EditorView, destroyed = false): void {
  const area = view.dom.closest(`[${editorFocusAttribute}="cell"]`);
  area?.toggleAttribute(editorFocusedAttribute, !destroyed && view.hasFocus);
  const root = view.dom.closest(`[${editorFocusAttribute}="notebook"]`);
  if (!root) return;
  const focused = [...root.querySelectorAll('.cm-editor.cm-focused')].some((editor) => !destroyed || editor !== view.dom);
  root.toggleAttribute(editorFocusedAttribute, focused);
}
