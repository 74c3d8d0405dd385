// When a cell counts as focused or active, whether it shows output, whether its code
// editor is shown, and how tall its box is. The cell view and its blur rule use these.
import type { EditorCell } from './notebook-state.ts';

/** The cell's code editor has, or must take, the keyboard focus. */
export function isFocused(cell: EditorCell): boolean {
  return cell.autofocus !== 0;
}

/** Focused, highlighted by the assistant, or holding the selection cursor: leaving this state runs the blur rule. */
export function isActive(cell: EditorCell): boolean {
  return isFocused(cell) || cell.aiFocus || cell.selectionFocus;
}

/** The runtime page draws something for the cell (an absent height counts as 1 pixel). */
export function hasOutput(cell: EditorCell): boolean {
  return (cell.workerHeight ?? 1) > 1;
}

/**
 * The code editor is shown while the cell is focused, pinned, edited, highlighted by the
 * assistant, or has run and displays nothing (so that there is something to click).
 */
export function isEditorShown(cell: EditorCell): boolean {
  return isFocused(cell) || cell.pinned || cell.dirty || (cell.workerState > 0 && !hasOutput(cell)) || cell.aiFocus;
}

/** The cell box's height: its output plus its editor area. */
export function cellBoxHeight(cell: EditorCell): number {
  return (cell.workerHeight ?? 1) + (cell.editorHeight ?? 0);
}
