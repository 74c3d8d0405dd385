// Random token soups for both cell parsers: each source either parses or is rejected with
// a SyntaxError carrying its position, never with any other error.
import { describe, expect, it } from 'vitest';
import { parseCellCode } from './cell-analysis.ts';
import { parseDialectCell } from './dialect-parser.ts';

// A small seeded generator, so that a failing source can be replayed.
function random(seed: number): () => number {
  return () => {
    seed = (seed + 0x6d2b79f5) | 0;
    let t = Math.imul(seed ^ (seed >>> 15), 1 | seed);
    t = (t + Math.imul(t ^ (t >>> 7), 61 | t)) ^ t;
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

const tokens = [
  'viewof', 'mutable', 'import', 'export', 'default', 'with', 'from', 'as', 'x', 'y', 'Math', 'arguments',
  'undefined', 'FileAttachment', 'Secret', 'async', 'await', 'yield', 'let', 'const', 'var', 'using',
  'function', 'class', 'return', 'for', 'of', 'in', 'do', 'while', 'switch', 'case', 'this', 'new', 'static',
  '=', '+=', '++', '=>', '==', '+', '*', '/', '?', ':', '.', '...', ',', ';', '{', '}', '(', ')', '[', ']',
  '"nb"', "'s'", '`t`', '`${x}`', '1', '/re/g', '/a/v', '// c\n', '/* c */', '\n', '\r\n', '\u2028',
  '😀', '𝑥', '"😀"', '\\u0061', '#p', '"', '`',
];

function soups(seed: number, count: number): string[] {
  const next = random(seed);
  return Array.from({ length: count }, () => {
    const length = 1 + Math.floor(next() * 8);
    const parts = Array.from({ length }, () => tokens[Math.floor(next() * tokens.length)]);
    return parts.join(next() < 0.5 ? ' ' : '');
  });
}

describe.each([
  ['parseDialectCell', parseDialectCell],
  ['parseCellCode', parseCellCode],
] as const)('%s on random token sequences', (_, parse) => {
  it('returns or throws a SyntaxError with a position', () => {
    let accepted = 0;
    for (const source of soups(20261216, 4000)) {
      try {
        parse(source);
        accepted++;
      } catch (error) {
        expect(error, source).toBeInstanceOf(SyntaxError);
        expect((error as Error).message, source).toMatch(/ \(\d+:\d+\)$/);
      }
    }
    // The soups must reach past the first token often enough to mean something.
    expect(accepted).toBeGreaterThan(200);
  }, 30_000);

  it('rejects nesting too deep for the stack with a SyntaxError', () => {
    for (const [open, close] of [['{', '}'], ['x = {', '}'], ['[', ']'], ['(() => ', ')']]) {
      const depth = 100000;
      const source = open.repeat(depth) + 'y' + close.repeat(depth);
      expect(() => parse(source), open).toThrow(/^Not enough stack space to parse input \(\d+:\d+\)$/);
    }
    const nested = '{'.repeat(300) + 'y' + '}'.repeat(300);
    expect(() => parse(nested)).not.toThrow();
  }, 30_000);
});
