// The attributes of the focus styling around code editors (editor-focus-marks.ts), apart
// from the editor library so that the page root can carry them before any editor loads.

/** The attribute on the marked elements around a focused editor. */
export const editorFocusedAttribute = 'data-editor-focused';

/** The attribute that marks an element to carry the other: "cell" for the editor's own area, "notebook" for the page root. */
export const editorFocusAttribute = 'data-editor-focus';
