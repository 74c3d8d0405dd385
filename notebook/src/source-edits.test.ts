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
});
