// Kill and yank: Ctrl-k cuts to the line end into one buffer for the whole page, and
// Ctrl-y puts it back, so a text killed in one cell can be yanked into another.
import { EditorSelection, type StateCommand } from '@codemirror/state';

/** The texts of the last successful kill, one per killed piece in document order. */
export const killBuffer: string[] = [];

/**
 * Cuts from each cursor to its line end, and each selected range, into the kill buffer.
 * Declines when nothing would be cut (every cursor at its line end), keeping the buffer.
 */
export const killToLineEnd: StateCommand = ({ state, dispatch }) => {
  const pieces: { from: number; to: number }[] = [];
  let end = -1;
  for (const range of state.selection.ranges) {
    if (range.empty) {
      if (range.from <= end) continue;
      const lineEnd = state.doc.lineAt(range.from).to;
      if (lineEnd === range.from) continue;
      pieces.push({ from: range.from, to: lineEnd });
      end = lineEnd;
    } else if (range.to > end) {
      if (range.from > end) pieces.push({ from: range.from, to: range.to });
      else pieces[pieces.length - 1].to = range.to;
      end = range.to;
    }
  }
  if (pieces.length === 0) return false;
  killBuffer.splice(0, killBuffer.length, ...pieces.map(({ from, to }) => state.sliceDoc(from, to)));
  const changes = state.changes(pieces);
  const cursors = pieces.map(({ from }) => EditorSelection.cursor(changes.mapPos(from, -1)));
  dispatch(state.update({ changes, selection: EditorSelection.create(cursors), scrollIntoView: true, userEvent: 'delete.cut' }));
  return true;
};

/**
 * Inserts the kill buffer: one text per range when the counts match, else all texts
 * joined at the start of the main range. Declines while the buffer is empty.
 */
export const yank: StateCommand = ({ state, dispatch }) => {
  if (killBuffer.length === 0) return false;
  const { ranges, main } = state.selection;
  if (killBuffer.length === ranges.length) {
    let shift = 0;
    const cursors = ranges.map((range, index) => {
      shift += killBuffer[index].length - (range.to - range.from);
      return EditorSelection.cursor(range.to + shift);
    });
    const changes = ranges.map((range, index) => ({ from: range.from, to: range.to, insert: killBuffer[index] }));
    dispatch(state.update({ changes, selection: EditorSelection.create(cursors), scrollIntoView: true, userEvent: 'input.paste' }));
  } else {
    const text = killBuffer.join('');
    dispatch(
      state.update({
        changes: { from: main.from, insert: text },
        selection: EditorSelection.cursor(main.to + text.length),
        scrollIntoView: true,
        userEvent: 'input.paste',
      }),
    );
  }
  return true;
};
