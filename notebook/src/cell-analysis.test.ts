import * as acorn from 'acorn';
import { describe, expect, it } from 'vitest';
import { findAwaits, findDeclarations, findReferences, parseCellCode, syntaxErrorAt, tryParseCellCode } from './cell-analysis.ts';
import { parseDialectCell } from './dialect-parser.ts';

const at = (node: acorn.Identifier) => `${node.name}@${node.start}`;

function analyse(source: string) {
  const parsed = parseCellCode(source);
  return {
    expression: parsed.expression,
    body: parsed.body.type as string,
    declarations: parsed.declarations && parsed.declarations.map(at),
    references: parsed.references.map(at),
    async: parsed.async,
  };
}

function messageOf(source: string): string {
  try {
    parseCellCode(source);
  } catch (error) {
    expect(error).toBeInstanceOf(SyntaxError);
    return (error as SyntaxError).message;
  }
  throw new Error(`accepted: ${source}`);
}

type Analysis = ReturnType<typeof analyse>;
const program = (partial: Partial<Analysis> = {}): Analysis => ({
  expression: false,
  body: 'Program',
  declarations: [],
  references: [],
  async: false,
  ...partial,
});
const expression = (body: string, partial: Partial<Analysis> = {}): Analysis => ({
  expression: true,
  body,
  declarations: null,
  references: [],
  async: false,
  ...partial,
});

describe('parseCellCode', () => {
  const groups: Record<string, [string, Analysis][]> = {
    'one expression or a program': [
      ['', program()],
      ['/* only */ // comments', program()],
      ['{}', expression('ObjectExpression')],
      ['{a: 1}', expression('ObjectExpression')],
      ['  1 + 2  // done', expression('BinaryExpression')],
      ['1 + 2;', program()],
      ['1 + 2 /* c */ ;', program()],
      ['function f() {}', program({ declarations: ['f@9'] })],
      ['(function f() {})', program()],
      ['((class B {}))', program()],
      ['(function () {})', expression('FunctionExpression')],
      ['class A {}', program({ declarations: ['A@6'] })],
      ['(class {})', expression('ClassExpression')],
      ['async () => 1', expression('ArrowFunctionExpression')],
      ['a, b', expression('SequenceExpression', { references: ['a@0', 'b@3'] })],
      ['a\nb', program({ references: ['a@0', 'b@2'] })],
      // Where a statement and an expression read the same start differently.
      ['function () {}', expression('FunctionExpression')],
      ['async function () {}', expression('FunctionExpression')],
      ['class {}', expression('ClassExpression')],
      ['function f() {}(1)', expression('CallExpression')],
      ['{} + x', expression('BinaryExpression', { references: ['x@5'] })],
      ['function f() {}\nconst g = f', program({ declarations: ['f@9', 'g@22'] })],
      // After a declaration, only an operator or a bracket can make one expression of it.
      ['function f() {} in o', expression('BinaryExpression', { references: ['o@19'] })],
      ['class K {} instanceof C', expression('BinaryExpression', { references: ['C@22'] })],
      ['function f() {} inner', program({ declarations: ['f@9'], references: ['inner@16'] })],
      ['function f() {}\n[1].map(f)', expression('CallExpression', { references: ['f@24'] })],
      ['function f() {}\n`t`', expression('TaggedTemplateExpression')],
      ['function f() {}\n"s"; 2; {}', program({ declarations: ['f@9'] })],
      ['{a}\nb', program({ references: ['a@1', 'b@4'] })],
      ['"use strict"', expression('Literal')],
    ],
    'references and declarations': [
      ['x + x', expression('BinaryExpression', { references: ['x@0', 'x@4'] })],
      ['const {a, b: [c = d], ...e} = f', program({ declarations: ['a@7', 'c@14', 'e@25'], references: ['d@18', 'f@30'] })],
      ['var [, g, ...[h]] = i, j', program({ declarations: ['g@7', 'h@14', 'j@23'], references: ['i@20'] })],
      ['g(); const g = 1', program({ declarations: ['g@11'] })],
      ['function h() { return k(m) } function k() {} var m', program({ declarations: ['h@9', 'k@38', 'm@49'] })],
      ['arguments', expression('Identifier', { references: ['arguments@0'] })],
      ['function f() { return arguments }', program({ declarations: ['f@9'] })],
      ['() => arguments', expression('ArrowFunctionExpression', { references: ['arguments@6'] })],
      ['try {} catch ({e}) { e } e', program({ references: ['e@25'] })],
      ['(class C { m() { return C } }), C', expression('SequenceExpression', { references: ['C@32'] })],
      ['a: for (;;) { break a; continue a }', program()],
      ['o.p + ({q: 1}).q + ({[r]: 1})', expression('BinaryExpression', { references: ['o@0', 'r@22'] })],
      ['({a, b: c})', expression('ObjectExpression', { references: ['a@2', 'c@8'] })],
      ['import.meta.url', expression('MemberExpression')],
      ['function f() { return new.target }', program({ declarations: ['f@9'] })],
      ['import(s, {with: {type: t}})', expression('ImportExpression', { references: ['s@7'] })],
      ['import x, {y as z} from "m"; import * as n from "n"; x + z + n', program({ declarations: ['x@7', 'z@16', 'n@41'] })],
      ['class K { #p = q; static s = this; m() { return super.m } }', program({ declarations: ['K@6'], references: ['q@15'] })],
      ['Math.max(undefined, window, quorvalent)', expression('CallExpression')],
      ['do { a } while (b)', program({ references: ['b@16', 'a@5'] })],
      ['for (let i of xs) i; i', program({ references: ['xs@14', 'i@21'] })],
      ['let x; x = 1', program({ declarations: ['x@4'] })],
      ['let o = {}; o.x = 1; p.y = 2', program({ declarations: ['o@4'], references: ['p@21'] })],
      ['{ let Math = 1; Math }', program()],
      ['using r = f()', program({ declarations: ['r@6'], references: ['f@10'] })],
    ],
    'awaits at the top level': [
      ['await f(x)', expression('AwaitExpression', { references: ['f@6', 'x@8'], async: true })],
      ['async function g() { await h() }', program({ declarations: ['g@15'], references: ['h@27'] })],
      ['for await (const v of s) {}', program({ references: ['s@22'], async: true })],
      ['class A { async m() { await x } }', program({ declarations: ['A@6'], references: ['x@28'] })],
      ['async () => await y', expression('ArrowFunctionExpression', { references: ['y@18'] })],
      ['if (a) { await b }', program({ references: ['a@4', 'b@15'], async: true })],
      ['await using r = f()', program({ declarations: ['r@12'], references: ['f@16'], async: true })],
    ],
  };
  for (const [group, rows] of Object.entries(groups)) {
    describe(group, () => {
      it.each(rows)('%j', (source, expected) => {
        expect(analyse(source)).toEqual(expected);
      });
    });
  }

  describe('scope rules, against strict JavaScript', () => {
    const rows: [string, string, Analysis][] = [
      ['unlike it, a function declared in a block is visible outside the block', '{ function f() {} } f', program()],
      ['unlike it, a class declared in a block is visible outside the block', '{ class K {} } K', program()],
      ['like it, a let in a switch stays in the switch', 'switch (1) { case 1: let q = 1 } q', program({ references: ['q@33'] })],
      ['like it, a let in a class static block stays in the block', 'class S { static { let z = 1 } } z', program({ declarations: ['S@6'], references: ['z@33'] })],
      ['like it, a var in a block belongs to the whole program', '{ var v } v', program({ references: [] })],
    ];
    it.each(rows)('%s', (_, source, expected) => {
      expect(analyse(source)).toEqual(expected);
    });
  });

  it('gives the expression node itself as the body', () => {
    const parsed = parseCellCode(' (a + b) ');
    expect(parsed.body).toMatchObject({ type: 'BinaryExpression', start: 2, end: 7 });
    expect(parsed.references[0]).toBe((parsed.body as acorn.BinaryExpression).left);
  });
});

describe('parseCellCode rejects', () => {
  const groups: Record<string, [string, string][]> = {
    "the parser's own faults": [
      ['x = (', 'Unexpected token (1:5)'],
      ['1 +', 'Unexpected token (1:3)'],
      ['let let = 1', "The keyword 'let' is reserved (1:4)"],
      ['with (o) {}', "'with' in strict mode (1:0)"],
      ['export {v}', "Export 'v' is not defined (1:8)"],
    ],
    'redefined globals': [
      ['let Math = 1', "Global 'Math' cannot be redefined (1:4)"],
      ['const {a, b: [undefined]} = c', "Global 'undefined' cannot be redefined (1:14)"],
      ['function Date() {}', "Global 'Date' cannot be redefined (1:9)"],
      ['class quorvalent {}', "Global 'quorvalent' cannot be redefined (1:6)"],
      ['import {Math} from "m"', "Global 'Math' cannot be redefined (1:8)"],
      ['import {a as Math} from "m"', "Global 'Math' cannot be redefined (1:13)"],
      ['import * as JSON from "m"', "Global 'JSON' cannot be redefined (1:12)"],
    ],
    'assignments to names from outside': [
      ['x = 1', "Assignment to external variable 'x' (1:0)"],
      ['x++', "Assignment to external variable 'x' (1:0)"],
      ['--x', "Assignment to external variable 'x' (1:2)"],
      ['x ??= 1', "Assignment to external variable 'x' (1:0)"],
      ['for (x of y) {}', "Assignment to external variable 'x' (1:5)"],
      ['for (x in y) {}', "Assignment to external variable 'x' (1:5)"],
      ['[a, {b: [c], ...d}] = e', "Assignment to external variable 'a' (1:1)"],
      ['let a; [a, {b: [c]}] = e', "Assignment to external variable 'c' (1:16)"],
      ['a = (b = 1)', "Assignment to external variable 'b' (1:5)"],
      ['function f() { g = 1 }', "Assignment to external variable 'g' (1:15)"],
      ['{ let y } y = 1', "Assignment to external variable 'y' (1:10)"],
      ['Math = 1', "Assignment to global 'Math' (1:0)"],
      ['undefined = 1', "Assignment to global 'undefined' (1:0)"],
      ['[window] = [1]', "Assignment to global 'window' (1:1)"],
    ],
    exports: [
      ['export const a = 1', "Unexpected token 'export' (1:0)"],
      ['export default 1', "Unexpected token 'export' (1:0)"],
      ['export * from "m"', "Unexpected token 'export' (1:0)"],
      ['let a = 1;\nexport { a }', "Unexpected token 'export' (2:0)"],
    ],
    'the first fault of the first step': [
      ['let Math = 1; x = 2', "Global 'Math' cannot be redefined (1:4)"],
      ['x = 2; let Math = 1', "Global 'Math' cannot be redefined (1:11)"],
      ['export let a; a = 1; b = 2', "Assignment to external variable 'b' (1:21)"],
      ['export default 1; Math = 2', "Assignment to global 'Math' (1:18)"],
    ],
    'positions in UTF-16 code units': [
      ['"😀"; x = 1', "Assignment to external variable 'x' (1:6)"],
      ['a;\r\n\u2028let Math', "Global 'Math' cannot be redefined (3:4)"],
      ['1;\rexport default 1', "Unexpected token 'export' (2:0)"],
    ],
  };
  for (const [group, rows] of Object.entries(groups)) {
    describe(group, () => {
      it.each(rows)('%j', (source, message) => {
        expect(messageOf(source)).toBe(message);
      });
    });
  }
});

describe('tryParseCellCode', () => {
  it('returns the analysis, or undefined for a syntax fault', () => {
    expect(tryParseCellCode('a + 1')?.references.map(at)).toEqual(['a@0']);
    expect(tryParseCellCode('x = 1')).toBeUndefined();
    expect(tryParseCellCode('1 +')).toBeUndefined();
  });

  it('lets any other error through', () => {
    const unreadable = {
      toString(): string {
        throw new TypeError('unreadable source');
      },
    };
    expect(() => tryParseCellCode(unreadable as unknown as string)).toThrow(TypeError);
  });
});

describe('findReferences', () => {
  it('keeps only what the filter keeps and checks nothing without input', () => {
    const tree = acorn.parse('x = FileAttachment("a"); { let FileAttachment; FileAttachment() } export default 1', {
      ecmaVersion: 'latest',
      sourceType: 'module',
    });
    const references = findReferences(tree, { filterReference: (node) => node.name === 'FileAttachment' });
    expect(references.map(at)).toEqual(['FileAttachment@4']);
  });

  it('runs on dialect trees, walking into view and mutable names', () => {
    const body = parseDialectCell('x = [viewof a, mutable b, FileAttachment("f")]').body!;
    expect(findReferences(body).map(at)).toEqual(['a@12', 'b@23', 'FileAttachment@26']);
  });
});

describe('findDeclarations', () => {
  it('lists repeats in source order', () => {
    const tree = acorn.parse('var a; var a; function b() {} let [c, ...d] = e', { ecmaVersion: 'latest', sourceType: 'module' });
    expect(findDeclarations(tree, '').map(at)).toEqual(['a@4', 'a@11', 'b@23', 'c@35', 'd@41']);
  });
});

describe('findAwaits', () => {
  it('collects awaits and for-await loops outside functions, not entering an await operand', () => {
    const source = 'await (await a); for await (const v of s) { await b } (async () => await c)(); class K { async m() { await d } }';
    const tree = acorn.parse(source, { ecmaVersion: 'latest', sourceType: 'module' });
    expect(findAwaits(tree).map((node) => `${node.type}@${node.start}`)).toEqual([
      'AwaitExpression@0',
      'AwaitExpression@44',
      'ForOfStatement@17',
    ]);
  });
});

describe('syntaxErrorAt', () => {
  it('puts the line and UTF-16 column of the node start in the message only', () => {
    const error = syntaxErrorAt('Assignment to global \'Math\'', { type: 'Identifier', start: 5, end: 9 } as acorn.Node, '😀\r\n Math');
    expect(error).toBeInstanceOf(SyntaxError);
    expect(error.message).toBe("Assignment to global 'Math' (2:1)");
    expect(Object.keys(error)).toEqual([]);
  });
});
