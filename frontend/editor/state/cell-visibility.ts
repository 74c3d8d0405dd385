// When a cell counts as focused or active, whether it shows output, whether its code
// editor is shown, and how tall its box is. The cell view and its blur rule use these.
import { isInterpreterMode } from '@quorvalent/notebook';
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

/**
 * The height a shown code editor's area is likely to take before it is measured: 21
 * pixels a line and the editor's padding, the gap above or below an output, and the
 * footer of SQL and interpreter cells. Cells whose editors are not built yet take it, so
 * that the runtime page and the column place what follows them close to where it ends up.
 */
export function estimatedEditorHeight(cell: EditorCell): number {
  return estimatedCodeHeight(cell.value) + (hasOutput(cell) ? outputGap : 0) + (hasFooter(cell.mode) ? footerHeight : 0);
}

/** The height a code editor of this text is likely to take: 21 pixels a line and its padding. */
function estimatedCodeHeight(value: string): number {
  let lines = 1;
  for (let at = value.indexOf('\n'); at >= 0; at = value.indexOf('\n', at + 1)) lines++;
  return lines * lineHeight + editorPadding;
}

/** SQL and interpreter cells show a footer under their code editor. */
export function hasFooter(mode: string): boolean {
  return mode === 'sql' || isInterpreterMode(mode);
}

const lineHeight = 21;
const editorPadding = 8;
const outputGap = 4;
const footerHeight = 30;
