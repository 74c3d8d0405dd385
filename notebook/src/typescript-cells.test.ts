import { describe, expect, it } from 'vitest';
import { transpileCell } from './transpile-cell.ts';
import { loadTypeScript, transpileTypeScript } from './typescript-cells.ts';

// Loaded while the file is collected, as a static import would be: a hook's time limit
// is too short for the compiler on a busy machine.
await loadTypeScript();

function failure(run: () => unknown): SyntaxError {
  try {
    run();
  } catch (error) {
    expect(error).toBeInstanceOf(SyntaxError);
    return error as SyntaxError;
  }
  throw new Error('no error');
}

describe('transpileTypeScript', () => {
  it.each([
    ['an expression', 'x as number', 'x'],
    ['an expression between comments', '/* a */ (x as number) // b', 'x'],
    ['a generic arrow function', '<T,>(a: T) => a', '((a) => a)'],
    ['an unnamed function', '(function () {})', '((function () { }))'],
    ['a declaration', 'let n: number = 1', 'let n = 1;\n'],
    ['a trailing semicolon makes a program', 'x as number;', 'x;\n'],
    ['two statements', 'f(); g()', 'f();\ng();\n'],
    ['a named function in parentheses', '(function f() {})', '(function f() { });\n'],
    ['import type is erased', 'import type {T} from "m";\nlet a: T = 1', 'let a = 1;\n'],
    ['an import of types only stays for its effect', 'import {type T} from "m"', 'import {} from "m";\n'],
    ['unbalanced parentheses', 'f(a))(', undefined],
    ['nothing', '', ''],
  ])('%s', (_, source, expected) => {
    if (expected === undefined) expect(() => transpileTypeScript(source)).toThrow(SyntaxError);
    else expect(transpileTypeScript(source)).toBe(expected);
  });
});

describe('TypeScript cells', () => {
  it.each([
    ['x as number', { inputs: ['x'], outputs: [], autodisplay: true, body: '(x) => {\nreturn (\nx\n)\n}' }],
    ['let n: number = 1', { inputs: [], outputs: ['n'], autodisplay: false, body: '() => {\nlet n = 1;\nreturn {n};\n}' }],
    ['x as number;', { inputs: ['x'], outputs: [], autodisplay: false }],
    ['f(); g()', { inputs: ['f', 'g'], outputs: [], autodisplay: false }],
    ['(function f() {})', { inputs: [], outputs: [], autodisplay: false }],
    ['enum E { A, B }', { inputs: [], outputs: ['E'], autodisplay: false }],
    ['import type {T} from "m";\nconst a: T = b', { inputs: ['b'], outputs: ['a'], autodisplay: false }],
    ['', { inputs: [], outputs: [], autodisplay: false, body: '() => {\n\n}' }],
    ['display(1 as number)', { inputs: ['display'], outputs: [], autodisplay: false }],
  ])('%j', (source, expected) => {
    expect(transpileCell(source, 'ts')).toMatchObject(expected);
  });

  it.each([
    ['the first syntax error, at its place', 'let n: = 1', 'Type expected. (1:7)'],
    ['on a later line', 'let a = 1;\nlet n: = 1', 'Type expected. (2:7)'],
    ['a character the tokenizer cannot read', '@dec class A {}', "Unexpected character '@' (1:0)"],
    ['a rule error of a program, at its source place', 'let a: number = 1;\nMath = 2', "Assignment to global 'Math' (2:0)"],
    ['a rule error of an expression, at its source place', 'x\n  + (y as any)\n  + (Math = 1)', "Assignment to global 'Math' (3:5)"],
    ['an export', 'type T = number;\nexport const a: T = 1', "Unexpected token 'export' (2:0)"],
    ['a name the compiler writes twice, at its first place', 'enum Math { A }', "Global 'Math' cannot be redefined (1:5)"],
    ['a redefined global after erased types', 'type A = 1; interface B {}\nlet Math: number = 1', "Global 'Math' cannot be redefined (2:4)"],
  ])('reports %s', (_, source, message) => {
    expect(failure(() => transpileCell(source, 'ts')).message).toBe(message);
  });
});
