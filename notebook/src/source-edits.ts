// The text-edit list with which every cell rewrite is recorded. Positions are always
// offsets into the unedited input, so a rewrite can use the positions of the syntax tree
// of the original text however many edits came before it.

/** One recorded edit: the input from `start` to `end` (exclusive) becomes `value`. */
export interface SourceEdit {
  readonly start: number;
  readonly end: number;
  readonly value: string;
}

/** An edit list over an unchanging input; every operation returns the list itself. */
export class SourceEdits {
  /** The text being edited; it never changes. */
  readonly input: string;
  /** The edits, kept sorted by start. */
  private readonly _edits: SourceEdit[] = [];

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
    this.dropInside(start, end);
    let index = this._edits.findIndex((edit) => edit.start >= start);
    if (index < 0) index = this._edits.length;
    this._edits.splice(index, 0, { start, end, value: text });
    return this;
  }

  /** Replaces `start`–`end`, dropping the edits inside it; the edit goes after the edits starting at `start`. */
  replaceRight(start: number, end: number, text: string): this {
    this.dropInside(start, end);
    let index = this._edits.length;
    while (index > 0 && this._edits[index - 1].start > start) index--;
    this._edits.splice(index, 0, { start, end, value: text });
    return this;
  }

  /** Deletes one leading and one trailing line feed of the input. */
  trim(): this {
    if (this.input.startsWith('\n')) this.delete(0, 1);
    if (this.input.endsWith('\n')) this.delete(this.input.length - 1, this.input.length);
    return this;
  }

  /** The edited text. */
  toString(): string {
    let result = '';
    let position = 0;
    for (const edit of this._edits) {
      if (edit.start > position) result += this.input.slice(position, edit.start);
      result += edit.value;
      // Input that an earlier edit already replaced is never copied twice.
      position = Math.max(position, edit.end);
    }
    return result + this.input.slice(position);
  }

  /**
   * The input offset from which the character at `offset` of the edited text was copied,
   * or undefined when that character was inserted by an edit. The end of the edited text
   * maps to the end of the input.
   */
  inputOffset(offset: number): number | undefined {
    let output = 0;
    let position = 0;
    for (const edit of this._edits) {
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

  // An insertion exactly at the start of a replaced range lies before it, not inside it,
  // so a later rewrite there (`import.meta.url` at offset 0) cannot swallow the import
  // line recorded at that offset.
  private dropInside(start: number, end: number): void {
    for (let i = this._edits.length - 1; i >= 0; i--) {
      const edit = this._edits[i];
      if (edit.start >= start && edit.end > start && edit.end < end) this._edits.splice(i, 1);
    }
  }
}
