// Taking a code editor's text into a cell: every value the editor stores has its
// trailing white space trimmed, and the editor is told when that changed its text.
import type { EditorState } from '@codemirror/state';
import { isInterpreterMode } from '@quorvalent/notebook';
import { withFields, type EditorCell } from './notebook-state.ts';

/**
 * The state with the white space at the end of every line removed in one change, the
 * selection mapped through it; the very same state when nothing was trimmed, so callers
 * tell by identity whether the text changed.
 */
export function trimTrailingWhitespace(state: EditorState): EditorState {
  const changes: { from: number; to: number }[] = [];
  for (let number = 1; number <= state.doc.lines; number++) {
    const line = state.doc.line(number);
    const run = trailingWhiteSpace.exec(line.text);
    if (run !== null) changes.push({ from: line.from + run.index, to: line.to });
  }
  return changes.length === 0 ? state : state.update({ changes }).state;
}

/** The text of an editor state as a cell value: its lines joined by LF. */
export function stateText(state: EditorState): string {
  return state.doc.sliceString(0, state.doc.length, '\n');
}

/**
 * True when the editor state's text, its lines joined by LF, is `value`; compares the
 * document's pieces in place, so no string of the whole text is made.
 */
export function holdsText(state: EditorState, value: string): boolean {
  const { doc } = state;
  // A document of n lines joined by LF is as long as its own length counts it.
  if (doc.length !== value.length) return false;
  let at = 0;
  for (const iter = doc.iter(); !iter.next().done; ) {
    const piece = iter.lineBreak ? '\n' : iter.value;
    if (!value.startsWith(piece, at)) return false;
    at += piece.length;
  }
  return at === value.length;
}

/**
 * The cell with its value taken from its code editor (trimmed), without a run; the same
 * cell when that changes nothing. When trimming changed the text the editor is handed
 * the trimmed document and mapped selection to show.
 */
export function applyEditorState(cell: EditorCell, state: EditorState): EditorCell {
  const trimmed = trimTrailingWhitespace(state);
  const text = stateText(trimmed);
  const changed = trimmed !== state;
  if (!changed && text === cell.value) return cell;
  return withFields(cell, {
    value: text,
    dirty: false,
    autoedit: changed ? trimmed.doc : undefined,
    autoselect: changed ? trimmed.selection : undefined,
    cacheDate: undefined,
    workerState: 0,
  });
}

/**
 * The `since` of a run of this cell: now for an unedited SQL or interpreter cell, which
 * makes the runtime page fetch fresh results instead of cached ones; absent otherwise.
 */
export function runSince(cell: EditorCell): Date | undefined {
  return (cell.mode === 'sql' || isInterpreterMode(cell.mode)) && !cell.dirty ? new Date() : undefined;
}

const trailingWhiteSpace = /\s+$/;
