import { describe, expect, it } from 'vitest';
import { SourceEdits } from './source-edits.ts';

type Step = (edits: SourceEdits) => unknown;

describe('SourceEdits', () => {
  it.each<[string, string, Step[], string]>([
    ['insertLeft at one offset: the last recorded comes first', 'abc', [(e) => e.insertLeft(1, 'X'), (e) => e.insertLeft(1, 'Y')], 'aYXbc'],
    ['insertRight at one offset: the last recorded comes last', 'abc', [(e) => e.insertRight(1, 'X'), (e) => e.insertRight(1, 'Y')], 'aXYbc'],
    ['left before right at one offset', 'abc', [(e) => e.insertRight(1, 'R'), (e) => e.insertLeft(1, 'L'), (e) => e.insertRight(1, 'S')], 'aLRSbc'],
    ['edits keyed to the original offsets', 'one two three', [(e) => e.replaceRight(8, 13, '3'), (e) => e.replaceRight(0, 3, '1'), (e) => e.replaceRight(4, 7, '2')], '1 2 3'],
    ['a replacement swallows the edits inside it', 'abcdef', [(e) => e.insertRight(2, 'X'), (e) => e.replaceRight(2, 3, 'y'), (e) => e.replaceLeft(1, 5, '_')], 'a_f'],
    ['an insertion at the start of a replaced range survives before it', 'abcdef', [(e) => e.insertLeft(0, 'line;'), (e) => e.replaceRight(0, 3, 'ABC')], 'line;ABCdef'],
    ['an insertion at the end of a replaced range survives after it', 'abcdef', [(e) => e.insertRight(3, '|'), (e) => e.replaceRight(1, 3, '-')], 'a-|def'],
    ['delete', 'abcdef', [(e) => e.delete(1, 4)], 'aef'],
    ['trim drops one line feed at each end', '\n\nabc\n\n', [(e) => e.trim()], '\nabc\n'],
    ['trim of a lone line feed', '\n', [(e) => e.trim()], ''],
    ['trim leaves other white space', ' a \r\n', [(e) => e.trim()], ' a \r'],
    ['insertion at the end after a trimmed line feed', 'a\n', [(e) => e.trim(), (e) => e.insertRight(2, ';')], 'a;'],
  ])('%s', (_, input, steps, expected) => {
    const edits = new SourceEdits(input);
    for (const step of steps) expect(step(edits)).toBe(edits);
    expect(edits.toString()).toBe(expected);
    expect(edits.input).toBe(input);
  });

  it('maps offsets of the edited text back to the input', () => {
    const edits = new SourceEdits('\nab cd').trim().insertLeft(0, '>>').replaceRight(3, 4, '---');
    const text = edits.toString();
    expect(text).toBe('>>ab---cd');
    const map = [...text, ''].map((_, offset) => edits.inputOffset(offset));
    expect(map).toEqual([undefined, undefined, 1, 2, undefined, undefined, undefined, 4, 5, 6]);
  });

  // The list's rules applied edit by edit, as they are stated: the order and the drops of
  // the settled list must be exactly these, whatever order the edits come in.
  function reference(input: string, steps: [side: 'left' | 'right', start: number, end: number, text: string][]): string {
    const list: { start: number; end: number; value: string }[] = [];
    for (const [side, start, end, value] of steps) {
      for (let i = list.length - 1; i >= 0; i--) {
        if (list[i].start >= start && list[i].end > start && list[i].end < end) list.splice(i, 1);
      }
      let index: number;
      if (side === 'left') {
        index = list.findIndex((edit) => edit.start >= start);
        if (index < 0) index = list.length;
      } else {
        index = list.length;
        while (index > 0 && list[index - 1].start > start) index--;
      }
      list.splice(index, 0, { start, end, value });
    }
    let result = '';
    let position = 0;
    for (const edit of list) {
      if (edit.start > position) result += input.slice(position, edit.start);
      result += edit.value;
      position = Math.max(position, edit.end);
    }
    return result + input.slice(position);
  }

  it('settles insertions and nested replacements in any order as the edit-by-edit rules do', () => {
    let seed = 7;
    const random = (n: number) => (seed = (seed * 1103515245 + 12345) % 2 ** 31) % n;
    const input = 'abcdefghijklmnopqrstuvwxyz';
    for (let round = 0; round < 500; round++) {
      const steps: Parameters<typeof reference>[1] = [];
      // Up to 40 edits: short lists are settled by comparing pairs, longer ones by a tree.
      for (let i = 0, count = 1 + random(40); i < count; i++) {
        const start = random(input.length + 1);
        // Mostly insertions, some replacements (which may swallow what lies inside them).
        const end = random(3) === 0 ? Math.min(input.length, start + random(8)) : start;
        steps.push([random(2) === 0 ? 'left' : 'right', start, end, `<${i}>`]);
      }
      const edits = new SourceEdits(input);
      for (const [side, start, end, text] of steps) {
        if (side === 'left') edits.replaceLeft(start, end, text);
        else edits.replaceRight(start, end, text);
      }
      expect(edits.toString(), JSON.stringify(steps)).toBe(reference(input, steps));
    }
  });

  it('records and settles 300,000 edits in seconds, not minutes', () => {
    // One escape per character of a long text: a list that scans its edits at every new
    // one needs minutes for this many; settling them once takes well under a second (a
    // few seconds on a busy machine).
    const count = 300_000;
    const edits = new SourceEdits('\\'.repeat(count));
    const start = performance.now();
    for (let i = 0; i < count; i++) edits.insertRight(i, '\\');
    expect(edits.toString().length).toBe(2 * count);
    expect(performance.now() - start).toBeLessThan(15_000);
  }, 60_000);
});
