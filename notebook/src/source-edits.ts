// The text-edit list with which every cell rewrite is recorded. Positions are always
// offsets into the unedited input, so a rewrite can use the positions of the syntax tree
// of the original text however many edits came before it.
//
// Edits are only recorded as they come; their order and which of them a later
// replacement swallowed are settled once, when the text is read. So a rewrite that
// records one edit per character (an escape before every backslash) costs n log n, not n².

/** One recorded edit: the input from `start` to `end` (exclusive) becomes `value`. */
export interface SourceEdit {
  readonly start: number;
  readonly end: number;
  readonly value: string;
}

// An edit with what its place among the edits at the same start depends on: `replaceLeft`
// puts an edit before those recorded there so far, `replaceRight` after them, so the
// group at one start is a double-ended queue whose keys are −n for the nth edit recorded
// to its front and +n for the nth to its back.
interface Recorded extends SourceEdit {
  readonly key: number;
}

/** An edit list over an unchanging input; every operation returns the list itself. */
export class SourceEdits {
  /** The text being edited; it never changes. */
  readonly input: string;
  /** The edits in the order they were recorded. */
  private readonly recorded: Recorded[] = [];
  /** The surviving edits sorted by start, settled from `recorded` when first needed. */
  private settled: SourceEdit[] | undefined;

  constructor(input: string) {
    this.input = input;
  }

  /** Inserts `text` at `position`, before the texts already inserted there. */
  insertLeft(position: number, text: string): this {
    return this.replaceLeft(position, position, text);
  }

  /** Inserts `text` at `position`, after the texts already inserted there. */
  insertRight(position: number, text: string): this {
    return this.replaceRight(position, position, text);
  }

  delete(start: number, end: number): this {
    return this.replaceRight(start, end, '');
  }

  /** Replaces `start`–`end`, dropping the edits inside it; the edit goes before the edits starting at `start`. */
  replaceLeft(start: number, end: number, text: string): this {
    return this.record(start, end, text, -1);
  }

  /** Replaces `start`–`end`, dropping the edits inside it; the edit goes after the edits starting at `start`. */
  replaceRight(start: number, end: number, text: string): this {
    return this.record(start, end, text, 1);
  }

  /** Deletes one leading and one trailing line feed of the input. */
  trim(): this {
    if (this.input.startsWith('\n')) this.delete(0, 1);
    if (this.input.endsWith('\n')) this.delete(this.input.length - 1, this.input.length);
    return this;
  }

  /** The edited text. */
  toString(): string {
    const pieces: string[] = [];
    let position = 0;
    for (const edit of this.edits()) {
      if (edit.start > position) pieces.push(this.input.slice(position, edit.start));
      pieces.push(edit.value);
      // Input that an earlier edit already replaced is never copied twice.
      position = Math.max(position, edit.end);
    }
    pieces.push(this.input.slice(position));
    return pieces.join('');
  }

  /**
   * The input offset from which the character at `offset` of the edited text was copied,
   * or undefined when that character was inserted by an edit. The end of the edited text
   * maps to the end of the input.
   */
  inputOffset(offset: number): number | undefined {
    let output = 0;
    let position = 0;
    for (const edit of this.edits()) {
      if (edit.start > position) {
        const copied = edit.start - position;
        if (offset < output + copied) return position + (offset - output);
        output += copied;
      }
      if (offset < output + edit.value.length) return undefined;
      output += edit.value.length;
      position = Math.max(position, edit.end);
    }
    const rest = this.input.length - position;
    return offset <= output + rest ? position + (offset - output) : undefined;
  }

  private record(start: number, end: number, value: string, side: -1 | 1): this {
    this.recorded.push({ start, end, value, key: side * (this.recorded.length + 1) });
    this.settled = undefined;
    return this;
  }

  private edits(): readonly SourceEdit[] {
    this.settled ??= settle(this.recorded, this.input.length);
    return this.settled;
  }
}

// A replacement drops every edit recorded before it that ends strictly inside it and does
// not start before it; an insertion exactly at its start lies before it, not inside it,
// so a later rewrite there (`import.meta.url` at offset 0) cannot swallow the import line
// recorded at that offset. Walking from the last recorded edit back, a prefix-maximum tree
// over starts holds the furthest end of the replacements recorded later.
function settle(recorded: readonly Recorded[], length: number): SourceEdit[] {
  let kept: Recorded[];
  if (!recorded.some((edit) => edit.end > edit.start)) {
    kept = recorded.slice();
  } else if (recorded.length <= fewEdits) {
    // The few edits of most cells: comparing each with the later ones costs less than the tree.
    kept = recorded.filter(({ start, end }, i) => {
      const limit = end > start ? start : start - 1;
      for (let j = i + 1; j < recorded.length; j++) {
        const later = recorded[j];
        if (later.end > later.start && later.start <= limit && later.end > end) return false;
      }
      return true;
    });
  } else {
    const furthest = new PrefixMaximum(length + 1);
    const dropped = new Uint8Array(recorded.length);
    for (let i = recorded.length - 1; i >= 0; i--) {
      const { start, end } = recorded[i];
      // Replacements that start at or before this one (strictly before an insertion).
      const reach = furthest.upTo(end > start ? start : start - 1);
      if (reach > end) dropped[i] = 1;
      if (end > start) furthest.raise(start, end);
    }
    kept = recorded.filter((_, i) => dropped[i] === 0);
  }
  return kept.sort(byPlace);
}

const byPlace = (a: Recorded, b: Recorded) => a.start - b.start || a.key - b.key;

const fewEdits = 16;

/** The largest value raised at any index up to a given one (a Fenwick tree of maxima). */
class PrefixMaximum {
  private readonly tree: Float64Array;

  constructor(size: number) {
    this.tree = new Float64Array(size + 1).fill(-Infinity);
  }

  raise(index: number, value: number): void {
    for (let i = index + 1; i < this.tree.length; i += i & -i) if (this.tree[i] < value) this.tree[i] = value;
  }

  upTo(index: number): number {
    let best = -Infinity;
    for (let i = Math.min(index + 1, this.tree.length - 1); i > 0; i -= i & -i) if (this.tree[i] > best) best = this.tree[i];
    return best;
  }
}
