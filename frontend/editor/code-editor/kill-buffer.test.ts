import { beforeEach, describe, expect, it } from 'vitest';
import { runCommand } from '../testing/cell-editor.ts';
import { killBuffer, killToLineEnd, yank } from './kill-buffer.ts';

beforeEach(() => {
  killBuffer.length = 0;
});

describe('killToLineEnd', () => {
  it.each([
    ['one cursor', 'ab|cd\nef', 'ab|\nef', ['cd']],
    ['a cursor on each of three lines', 'a|1\nb|2\nc|3', 'a|\nb|\nc|', ['1', '2', '3']],
    ['two cursors on one line', 'a|b|cd\ne', 'a|\ne', ['bcd']],
    ['a cursor at a line end among others', 'ab|\nc|d', 'ab\nc|', ['d']],
    ['a range', 'a«bc»d', 'a|d', ['bc']],
    ['a range over a line break', 'a«b\nc»d', 'a|d', ['b\nc']],
    ['a cursor, then a range inside its piece', 'a|bc«d»e\nf', 'a|\nf', ['bcde']],
    ['a cursor, then a range reaching past its piece', 'a|b«c\nd»e', 'a|e', ['bc\nd']],
    ['a range, then a cursor after it', '«ab»c|d\ne', '|c|\ne', ['ab', 'd']],
    ['a backward range', 'a»bc«d', 'a|d', ['bc']],
  ])('%s', (_name, before, after, buffer) => {
    const result = runCommand(killToLineEnd, before);
    expect([result.handled, result.after, [...killBuffer]]).toEqual([true, after, buffer]);
    expect(result.transactions).toHaveLength(1);
  });

  it.each([
    ['a cursor at a line end', 'ab|\ncd'],
    ['a cursor at the end of the text', 'ab|'],
    ['every cursor at a line end', 'a|\nb|'],
    ['an empty text', '|'],
  ])('declines with %s and keeps the buffer', (_name, before) => {
    killBuffer.push('kept');
    const result = runCommand(killToLineEnd, before);
    expect([result.handled, result.after, result.transactions.length, [...killBuffer]]).toEqual([false, before, 0, ['kept']]);
  });
});

describe('yank', () => {
  it.each([
    ['one text at one cursor', ['xy'], 'a|b', 'axy|b'],
    ['one text over a range', ['xy'], 'a«bc»d', 'axy|d'],
    ['three texts at three cursors', ['1', '22', '333'], '|a\n|b\n|c', '1|a\n22|b\n333|c'],
    ['three texts over ranges of other lengths', ['1', '22', '333'], '«aa»\n«b»\n|c', '1|\n22|\n333|c'],
    ['three texts at one cursor, joined', ['1', '2', '3'], 'a|b', 'a123|b'],
    ['two texts at a range, before its own text', ['1', '2'], 'a«bc»d', 'a12bc|d'],
    ['two texts at three cursors, at the main (first) one', ['1', '2'], '|a|b|c', '12|abc'],
  ])('%s', (_name, buffer, before, after) => {
    killBuffer.push(...buffer);
    const result = runCommand(yank, before);
    expect([result.handled, result.after]).toEqual([true, after]);
    expect(killBuffer).toEqual(buffer);
  });

  it('declines while the buffer is empty', () => {
    expect(runCommand(yank, 'a|b')).toMatchObject({ handled: false, after: 'a|b', transactions: [] });
  });

  it('puts back what the kill took, cursor by cursor', () => {
    const killed = runCommand(killToLineEnd, 'x|1\ny|2\nz|3');
    expect(killed.after).toBe('x|\ny|\nz|');
    expect(runCommand(yank, '|a\n|b\n|c').after).toBe('1|a\n2|b\n3|c');
  });
});
