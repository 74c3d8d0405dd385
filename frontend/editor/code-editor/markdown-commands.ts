// The Markdown editing commands of Markdown cells: inline markup (bold, italic, strike,
// code), links, and line markup (headings, quotes, lists, indentation).
import { EditorSelection, type ChangeSpec, type EditorState, type SelectionRange, type StateCommand, type Text } from '@codemirror/state';
import type { KeyBinding } from '@codemirror/view';

/**
 * Toggles a marker such as "**" around every selected range: a range already inside (or
 * holding) markers at both ends loses them, any other is wrapped after losing its inner markers.
 */
export function toggleInlineMarkup(marker: string): StateCommand {
  return ({ state, dispatch }) => {
    const tr = state.changeByRange((range) => {
      const { from, to } = widenOverMarkers(state.doc, range, marker);
      const text = state.sliceDoc(from, to);
      const inner = text.split(marker).join('');
      if (text.startsWith(marker) && text.endsWith(marker)) {
        return { changes: { from, to, insert: inner }, range: EditorSelection.range(from, from + inner.length) };
      }
      const start = from + marker.length;
      return { changes: { from, to, insert: marker + inner + marker }, range: EditorSelection.range(start, start + inner.length) };
    });
    dispatch(state.update(tr, { scrollIntoView: true, userEvent: 'input' }));
    return true;
  };
}

/**
 * The range grown over the markers just outside it, when they belong to it: over both
 * when it has one on each side, over the one before when it ends with a marker itself,
 * over the one after when it begins with one.
 */
export function widenOverMarkers(doc: Text, range: { readonly from: number; readonly to: number }, marker: string): { from: number; to: number } {
  const { from, to } = range;
  const length = marker.length;
  const text = doc.sliceString(from, to);
  const begins = text.length >= length && text.startsWith(marker);
  const ends = text.length >= length && text.endsWith(marker);
  const before = from >= length && doc.sliceString(from - length, from) === marker && !begins;
  const after = doc.sliceString(to, to + length) === marker && !ends;
  if (before && after) return { from: from - length, to: to + length };
  if (before && ends) return { from: from - length, to };
  if (after && begins) return { from, to: to + length };
  return { from, to };
}

/** Unwraps a selected Markdown link to its text, or wraps each range as a link to itself. */
export const toggleLink: StateCommand = ({ state, dispatch }) => {
  const tr = state.changeByRange((range) => {
    const text = state.sliceDoc(range.from, range.to);
    const link = linkPattern.exec(text);
    if (link) {
      return { changes: { from: range.from, to: range.to, insert: link[1] }, range: EditorSelection.range(range.from, range.from + link[1].length) };
    }
    // "[S](S)" with the target selected; an empty range leaves the cursor in the brackets.
    const target = range.from + text.length + 3;
    const selection = text === '' ? EditorSelection.cursor(range.from + 1) : EditorSelection.range(target, target + text.length);
    return { changes: { from: range.from, to: range.to, insert: `[${text}](${text})` }, range: selection };
  });
  const next = state.update(tr, { scrollIntoView: true, userEvent: 'input' });
  if (next.newDoc.eq(state.doc)) return false;
  dispatch(next);
  return true;
};

/** Edits one line: the changes to make, given the line and its text. */
export type LineEdit = (line: { readonly from: number; readonly text: string }) => ChangeSpec | null;

/**
 * Applies `edit` once to every line the selection touches (a range ending at a line's start
 * does not touch that line), in document order; each range then covers text inserted at its ends.
 */
export function changeSelectedLines(state: EditorState, edit: LineEdit) {
  const seen = new Set<number>();
  const changes: ChangeSpec[] = [];
  for (const range of state.selection.ranges) {
    const first = state.doc.lineAt(range.from).number;
    let last = state.doc.lineAt(range.to).number;
    if (!range.empty && last > first && state.doc.line(last).from === range.to) last--;
    for (let number = first; number <= last; number++) {
      if (seen.has(number)) continue;
      seen.add(number);
      const change = edit(state.doc.line(number));
      if (change) changes.push(change);
    }
  }
  const changeSet = state.changes(changes);
  const ranges = state.selection.ranges.map((range: SelectionRange) =>
    EditorSelection.range(changeSet.mapPos(range.anchor, 1), changeSet.mapPos(range.head, 1)),
  );
  return state.update({ changes: changeSet, selection: EditorSelection.create(ranges, state.selection.mainIndex), userEvent: 'input' });
}

/** Removes the heading or list marker of each selected line, else its quote markers. */
export const clearBlockMarkup = lineCommand(() => (line) => {
  const quote = quotePrefix.exec(line.text)![0].length;
  const marker = blockMarker(line.text.slice(quote));
  if (marker > 0) return { from: line.from + quote, to: line.from + quote + marker };
  return quote > 0 ? { from: line.from, to: line.from + quote } : null;
});

/** Makes each selected line a heading of the level, in place of any heading or list marker. */
export function setHeading(level: number): StateCommand {
  return lineCommand(() => (line) => {
    const quote = quotePrefix.exec(line.text)![0].length;
    const marker = blockMarker(line.text.slice(quote));
    return { from: line.from + quote, to: line.from + quote + marker, insert: '#'.repeat(level) + ' ' };
  });
}

/** Removes the bullet of each selected line, or gives it one (in place of a number). */
export const toggleBulletList = lineCommand(() => (line) => {
  const prefix = listPrefix.exec(line.text)![0].length;
  const rest = line.text.slice(prefix);
  const bullet = matchLength(bulletMarker, rest);
  if (bullet > 0) return { from: line.from + prefix, to: line.from + prefix + bullet };
  return { from: line.from + prefix, to: line.from + prefix + matchLength(numberMarker, rest), insert: '- ' };
});

/** Removes the number of each numbered line and numbers the others 1, 2, … in order. */
export const toggleOrderedList = lineCommand(() => {
  let counter = 1;
  return (line) => {
    const prefix = listPrefix.exec(line.text)![0].length;
    const rest = line.text.slice(prefix);
    const number = matchLength(numberMarker, rest);
    if (number > 0) return { from: line.from + prefix, to: line.from + prefix + number };
    return { from: line.from + prefix, to: line.from + prefix + matchLength(bulletMarker, rest), insert: `${counter++}. ` };
  };
});

/** Indents list lines by four spaces and quotes every other selected line. */
export const indentMarkdown = lineCommand(() => (line) => ({ from: line.from, insert: listLine.test(line.text) ? '    ' : '> ' }));

/** Removes one quote marker or up to four spaces from the start of each selected line. */
export const outdentMarkdown = lineCommand(() => (line) => {
  const length = matchLength(outdentPrefix, line.text);
  return length > 0 ? { from: line.from, to: line.from + length } : null;
});

/** The Markdown command keys, active in Markdown cells only. */
export const markdownCommandKeymap: readonly KeyBinding[] = [
  { key: 'Mod-b', run: toggleInlineMarkup('**') },
  { key: 'Mod-i', run: toggleInlineMarkup('_') },
  { key: 'Alt-Shift-5', mac: 'Shift-Mod-x', run: toggleInlineMarkup('~~') },
  { key: 'Mod-k', run: toggleLink },
  { key: 'Shift-Mod-c', run: toggleInlineMarkup('`') },
  { key: 'Mod-Alt-0', run: clearBlockMarkup },
  ...[1, 2, 3, 4, 5, 6].map((level) => ({ key: `Mod-Alt-${level}`, run: setHeading(level) })),
  { key: 'Shift-Mod-7', run: toggleOrderedList },
  { key: 'Shift-Mod-8', run: toggleBulletList },
  { key: 'Mod-[', run: outdentMarkdown },
  { key: 'Mod-]', run: indentMarkdown },
];

// "[text](target)": one link only, so the text may not hold "](" and the target no ")".
const linkPattern = /^\[((?:(?!\]\()[\s\S])*)\]\(([^)]*)\)$/;
const quotePrefix = /^(?:> ?)*/;
const listPrefix = /^[ >]*/;
const headingMarker = /^#+ ?/;
const bulletMarker = /^[+*-] ?/;
const numberMarker = /^\d+\. ?/;
const listLine = /^ *(?:[-*+]|\d+\.)/;
const outdentPrefix = /^(?:> ?| {1,4})/;

function blockMarker(text: string): number {
  return matchLength(headingMarker, text) || matchLength(bulletMarker, text) || matchLength(numberMarker, text);
}

function matchLength(pattern: RegExp, text: string): number {
  return pattern.exec(text)?.[0].length ?? 0;
}

// A fresh edit per run, so that a counter starts again with every key press.
function lineCommand(makeEdit: () => LineEdit): StateCommand {
  return ({ state, dispatch }) => {
    dispatch(changeSelectedLines(state, makeEdit()));
    return true;
  };
}
