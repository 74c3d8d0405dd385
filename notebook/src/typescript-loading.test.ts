// The TypeScript compiler loads on first use: until it has, a TypeScript cell says so
// instead of failing, and every other cell transpiles as always.
import { describe, expect, it } from 'vitest';
import { transpileCell } from './transpile-cell.ts';
import { CompilerLoading } from './typescript-cells.ts';

describe('TypeScript cells before the compiler has loaded', () => {
  // Loading the compiler takes long on a busy machine.
  it('wait for the compiler, which the first of them starts loading, and then compile', { timeout: 120_000 }, async () => {
    expect(transpileCell('1 + 2', 'js').body).toBe('() => {\nreturn (\n1 + 2\n)\n}');
    // A blank cell (what a new cell is) needs no compiler.
    expect(transpileCell(' \n', 'ts').body).toBe('() => {\n\n}');
    let waiting: unknown;
    try {
      transpileCell('const n: number = 1', 'ts');
    } catch (error) {
      waiting = error;
    }
    expect(waiting).toBeInstanceOf(CompilerLoading);
    expect(waiting).not.toBeInstanceOf(SyntaxError);
    await (waiting as CompilerLoading).loaded;
    expect(transpileCell('const n: number = 1', 'ts')).toMatchObject({ body: '() => {\nconst n = 1;\nreturn {n};\n}', outputs: ['n'] });
  });
});
