import { describe, expect, it } from 'vitest';
import { lineStarts, relocateError } from './error-positions.ts';

describe('relocateError', () => {
  const generated = 'head\nab cd';
  const source = 'x\r\nyz\u2028ab cd';
  // The generated line 2 is the source’s third line.
  const toSource = (offset: number) => (offset >= 5 ? offset + 1 : undefined);

  it.each<[string, unknown, string | undefined]>([
    ['moves the position to the source', new SyntaxError('Bad (2:3)'), 'Bad (3:3)'],
    ['drops a position from inserted text', new SyntaxError('Bad (1:2)'), 'Bad'],
    ['drops a position past the generated lines', new SyntaxError('Bad (9:0)'), 'Bad'],
    ['keeps a message without a position', new SyntaxError('Bad'), 'Bad'],
  ])('%s', (_, error, message) => {
    const relocated = relocateError(error, generated, source, toSource);
    expect(relocated).toBeInstanceOf(SyntaxError);
    expect((relocated as Error).message).toBe(message);
  });

  it('passes other errors through', () => {
    const error = new TypeError('x (1:1)');
    expect(relocateError(error, generated, source, toSource)).toBe(error);
  });

  it('counts every kind of line break', () => {
    expect(lineStarts('a\r\nb\rc\nd\u2028e\u2029f')).toEqual([0, 3, 5, 7, 9, 11]);
  });
});
