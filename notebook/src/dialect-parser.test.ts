import { describe, expect, it } from 'vitest';
import { parseDialectCell, type DialectCell, type DialectImportDeclaration, type DialectName } from './dialect-parser.ts';

// `x@4` for an identifier, `viewof x@0-8` / `mutable x@0-9` for the prefixed forms.
function nameOf(node: DialectName): string {
  if (node.type === 'Identifier') return `${node.name}@${node.start}`;
  const word = node.type === 'ViewExpression' ? 'viewof' : 'mutable';
  return `${word} ${node.id.name}@${node.start}-${node.end}`;
}

function describeCell(cell: DialectCell) {
  return {
    id: cell.id && nameOf(cell.id),
    body: cell.body && `${cell.body.type} ${cell.body.start}-${cell.body.end}`,
    references: cell.references.map(nameOf),
    async: cell.async,
    generator: cell.generator,
  };
}

function messageOf(source: string): string {
  try {
    parseDialectCell(source);
  } catch (error) {
    expect(error).toBeInstanceOf(SyntaxError);
    return (error as SyntaxError).message;
  }
  throw new Error(`accepted: ${source}`);
}

type Described = ReturnType<typeof describeCell>;
const cell = (partial: Partial<Described>): Described => ({
  id: null,
  body: null,
  references: [],
  async: false,
  generator: false,
  ...partial,
});

describe('parseDialectCell accepts', () => {
  const groups: Record<string, [string, Described][]> = {
    'empty cells': [
      ['', cell({})],
      ['/* only */ // comments\n', cell({})],
      [';', cell({})],
      [' ; // after', cell({})],
    ],
    'named and unnamed values': [
      ['x = y + 1', cell({ id: 'x@0', body: 'BinaryExpression 4-9', references: ['y@4'] })],
      ['x = y;', cell({ id: 'x@0', body: 'Identifier 4-5', references: ['y@4'] })],
      ['x = 1, 2', cell({ id: 'x@0', body: 'SequenceExpression 4-8' })],
      ['x = {return 1}', cell({ id: 'x@0', body: 'BlockStatement 4-14' })],
      ['x = { function f() {} /=/.test(s) }', cell({ id: 'x@0', body: 'BlockStatement 4-35', references: ['s@31'] })],
      ['{a: 1}', cell({ body: 'BlockStatement 0-6' })],
      ['({a: 1})', cell({ body: 'ObjectExpression 1-7' })],
      ['{ return 1 }', cell({ body: 'BlockStatement 0-12' })],
      ['a == b', cell({ body: 'BinaryExpression 0-6', references: ['a@0', 'b@5'] })],
      ['async = 1', cell({ id: 'async@0', body: 'Literal 8-9' })],
      ['import("x")', cell({ body: 'ImportExpression 0-11' })],
    ],
    'functions and classes name the cell': [
      ['function f(n) { return n ? n * f(n - 1) : 1 }', cell({ id: 'f@9', body: 'FunctionExpression 0-45' })],
      ['class A {}', cell({ id: 'A@6', body: 'ClassExpression 0-10' })],
      ['async function* g() { yield await 1 }', cell({ id: 'g@16', body: 'FunctionExpression 0-37' })],
      ['async () => await x', cell({ body: 'ArrowFunctionExpression 0-19', references: ['x@18'] })],
      ['function () {}', cell({ body: 'FunctionExpression 0-14' })],
      ['h = function g() {}', cell({ id: 'h@0', body: 'FunctionExpression 4-19' })],
    ],
    'top-level await and yield': [
      ['await x', cell({ body: 'AwaitExpression 0-7', references: ['x@6'], async: true })],
      ['yield 1', cell({ body: 'YieldExpression 0-7', generator: true })],
      ['x = yield* g()', cell({ id: 'x@0', body: 'YieldExpression 4-14', references: ['g@11'], generator: true })],
      ['yield /=a/', cell({ body: 'YieldExpression 0-10', generator: true })],
      ['{ for await (const v of s) {} }', cell({ body: 'BlockStatement 0-31', references: ['s@24'], async: true })],
      ['x = async function () { await y }', cell({ id: 'x@0', body: 'FunctionExpression 4-33', references: ['y@30'] })],
      ['{ const o = { *m() { yield 1 }, async n() { await 2 } } }', cell({ body: 'BlockStatement 0-57' })],
    ],
    'view and mutable references': [
      ['viewof s = Inputs.range()', cell({ id: 'viewof s@0-8', body: 'CallExpression 11-25', references: ['Inputs@11'] })],
      ['mutable n = 0', cell({ id: 'mutable n@0-9', body: 'Literal 12-13' })],
      ['mutable n++', cell({ body: 'UpdateExpression 0-11', references: ['mutable n@0-9'] })],
      ['mutable n += 1', cell({ body: 'AssignmentExpression 0-14', references: ['mutable n@0-9'] })],
      ['mutable n ||= 1', cell({ body: 'AssignmentExpression 0-15', references: ['mutable n@0-9'] })],
      [
        '{mutable n = mutable n + 1}',
        cell({ body: 'BlockStatement 0-27', references: ['mutable n@1-10', 'mutable n@13-22'] }),
      ],
      ['x = viewof y.value', cell({ id: 'x@0', body: 'MemberExpression 4-18', references: ['viewof y@4-12'] })],
      ['viewof x + viewof x', cell({ body: 'BinaryExpression 0-19', references: ['viewof x@0-8', 'viewof x@11-19'] })],
      ['x = {mutable m = 1}', cell({ id: 'x@0', body: 'BlockStatement 4-19', references: ['mutable m@5-14'] })],
      [
        '{ for (mutable i of xs) {} }',
        cell({ body: 'BlockStatement 0-28', references: ['mutable i@7-16', 'xs@20'] }),
      ],
      ['{ [mutable a, (mutable b)] = [1, 2] }', cell({ body: 'BlockStatement 0-37', references: ['mutable a@3-12', 'mutable b@15-24'] })],
      ['x = ({viewof: 1, mutable() {}}).viewof', cell({ id: 'x@0', body: 'MemberExpression 4-38' })],
      ['x = {\n  let viewof$y;\n  return mutable\n  y }', cell({ id: 'x@0', body: 'BlockStatement 4-44', references: ['mutable y@31-42'] })],
    ],
    'references keep duplicates and walk order': [
      ['a + b + a', cell({ body: 'BinaryExpression 0-9', references: ['a@0', 'b@4', 'a@8'] })],
      ['{do { a } while (b)}', cell({ body: 'BlockStatement 0-20', references: ['b@17', 'a@6'] })],
      ['{ let Math = 1; return Math + undefined }', cell({ body: 'BlockStatement 0-41' })],
      ['x = [this, window, quorvalent]', cell({ id: 'x@0', body: 'ArrayExpression 4-30', references: ['quorvalent@19'] })],
      ['x = {let y; y = 2; return y}', cell({ id: 'x@0', body: 'BlockStatement 4-28' })],
      ['x = {window.foo = 1}', cell({ id: 'x@0', body: 'BlockStatement 4-20' })],
      ['x = {o.p = 1; q[r] = 2}', cell({ id: 'x@0', body: 'BlockStatement 4-23', references: ['o@5', 'q@14', 'r@16'] })],
      ['function f() { return arguments }', cell({ id: 'f@9', body: 'FunctionExpression 0-33' })],
      ['{ try {} catch ({e}) { e } return e }', cell({ body: 'BlockStatement 0-37', references: ['e@34'] })],
      ['{ g(); function g() {} }', cell({ body: 'BlockStatement 0-24' })],
      ['{ h(); let h = () => k; const k = 1 }', cell({ body: 'BlockStatement 0-37' })],
      ['x = (class C { m() { return C } })', cell({ id: 'x@0', body: 'ClassExpression 5-33' })],
    ],
    'feature calls with one fixed string': [
      ['FileAttachment("a.csv")', cell({ body: 'CallExpression 0-23', references: ['FileAttachment@0'] })],
      ["FileAttachment('a.csv')", cell({ body: 'CallExpression 0-23', references: ['FileAttachment@0'] })],
      ['FileAttachment(`a.csv`)', cell({ body: 'CallExpression 0-23', references: ['FileAttachment@0'] })],
      ['new FileAttachment(x)', cell({ body: 'NewExpression 0-21', references: ['FileAttachment@4', 'x@19'] })],
      [
        '{ const FileAttachment = f; return FileAttachment(x) }',
        cell({ body: 'BlockStatement 0-54', references: ['f@25', 'x@50'] }),
      ],
      ['x = [DatabaseClient("db"), Secret(`s`), NotificationClient("n")]', cell({
        id: 'x@0',
        body: 'ArrayExpression 4-64',
        references: ['DatabaseClient@5', 'Secret@27', 'NotificationClient@40'],
      })],
      ['FileAttachment.x(y)', cell({ body: 'CallExpression 0-19', references: ['FileAttachment@0', 'y@17'] })],
    ],
  };
  for (const [group, rows] of Object.entries(groups)) {
    describe(group, () => {
      it.each(rows)('%j', (source, expected) => {
        expect(describeCell(parseDialectCell(source))).toEqual(expected);
      });
    });
  }

  describe('scopes that differ from strict JavaScript', () => {
    const rows: [string, string, Described][] = [
      ['a function declared in an inner block is visible in the whole cell', '{ { function f() {} } return f }', cell({ body: 'BlockStatement 0-32' })],
      ['a class declared in an inner block is visible in the whole cell', '{ { class K {} } return K }', cell({ body: 'BlockStatement 0-27' })],
      ['a let in a switch case is visible after the switch', 'x = {switch (1) { case 1: let q = 1 } q = 2; return q}', cell({ id: 'x@0', body: 'BlockStatement 4-54' })],
      ['a let in a class static block is visible after the class', '{ class A { static { let s = 1 } } return s }', cell({ body: 'BlockStatement 0-45' })],
    ];
    it.each(rows)('%s', (_, source, expected) => {
      expect(describeCell(parseDialectCell(source))).toEqual(expected);
    });
  });

  it('gives the spans of a view cell and its name', () => {
    const parsed = parseDialectCell('viewof s = Inputs.range()');
    expect(parsed.id).toMatchObject({ type: 'ViewExpression', start: 0, end: 8, id: { type: 'Identifier', name: 's', start: 7, end: 8 } });
    expect(parsed.body).toMatchObject({ type: 'CallExpression', start: 11, end: 25 });
    expect(parsed.references).toEqual([expect.objectContaining({ type: 'Identifier', name: 'Inputs', start: 11, end: 17 })]);
  });

  it('reads a leading brace as a block of labelled statements, never as an object', () => {
    const parsed = parseDialectCell('{a: 1}');
    expect(parsed.body).toMatchObject({ type: 'BlockStatement', body: [{ type: 'LabeledStatement', label: { name: 'a' } }] });
  });

  it('names an unnamed function cell by the function node itself', () => {
    const parsed = parseDialectCell('function f() {}');
    expect(parsed.id).toBe((parsed.body as { id: unknown }).id);
  });
});

describe('parseDialectCell import cells', () => {
  it('parses specifiers, injections and the source', () => {
    const source = 'import {a, viewof b as c} with {d, mutable e} from "nb"';
    const parsed = parseDialectCell(source);
    const body = parsed.body as DialectImportDeclaration;
    expect(body).toMatchObject({ type: 'ImportDeclaration', start: 0, end: 55, source: { type: 'Literal', value: 'nb', start: 51 } });
    const specifier = (s: DialectImportDeclaration['specifiers'][number]) =>
      `${s.view ? 'viewof ' : ''}${s.mutable ? 'mutable ' : ''}${s.imported.name}@${s.imported.start} as ${s.local.name}@${s.local.start} ${s.start}-${s.end}`;
    expect(body.specifiers.map(specifier)).toEqual(['a@8 as a@8 8-9', 'viewof b@18 as c@23 11-24']);
    expect(body.injections?.map(specifier)).toEqual(['d@32 as d@32 32-33', 'mutable e@43 as e@43 35-44']);
    expect(body.specifiers[0].local).toBe(body.specifiers[0].imported);
    expect(body.specifiers[1].local).not.toBe(body.specifiers[1].imported);
    expect(parsed.references).toEqual([body.injections![0].imported, body.injections![1].imported]);
    expect(parsed.references.map((node) => node.type)).toEqual(['Identifier', 'Identifier']);
    expect([parsed.id, parsed.async, parsed.generator]).toEqual([null, false, false]);
  });

  it('keeps a written "as" as a node of its own, also for an equal name', () => {
    const body = parseDialectCell("import {a as a} from 'nb'").body as DialectImportDeclaration;
    expect(body.specifiers[0].local).not.toBe(body.specifiers[0].imported);
    expect(body.specifiers[0].local.name).toBe('a');
    expect(body.source.value).toBe('nb');
  });

  const accepted: [string, number, number | undefined][] = [
    ['import {a} from "nb";', 1, undefined],
    ['import {} from "nb"', 0, undefined],
    ['import {a,} with {} from "nb"', 1, 0],
    ['import {a} with {a} from "nb"', 1, 1],
    ['import {viewof a, mutable b} from "nb"', 2, undefined],
  ];
  it.each(accepted)('accepts %j', (source, specifiers, injections) => {
    const body = parseDialectCell(source).body as DialectImportDeclaration;
    expect(body.specifiers).toHaveLength(specifiers);
    expect(body.injections?.length).toBe(injections);
    expect(body.end).toBe(source.indexOf('"nb"') + 4);
  });
});

describe('parseDialectCell rejects', () => {
  const groups: Record<string, [string, string][]> = {
    'what is not one cell': [
      [';;', 'Unexpected token (1:1)'],
      ['x = y; z', 'Unexpected token (1:7)'],
      ['x = 1;;', 'Unexpected token (1:6)'],
      ['{a} b', 'Unexpected token (1:4)'],
      ['x = y\nz', 'Unexpected token (2:0)'],
      ['foo {', 'Unexpected token (1:0)'],
      ['x = (', 'Unexpected end of input (1:5)'],
      ['x =', 'Unexpected end of input (1:3)'],
      ['{', 'Unexpected end of input (1:1)'],
      ['const x = 1', 'Unexpected token (1:0)'],
      ['let x = 1', "The keyword 'let' is reserved (1:0)"],
      ['if (a) b', 'Unexpected token (1:0)'],
      ['/a/v', 'Invalid regular expression flag (1:1)'],
      ['x = a ?? b || c', 'Logical expressions and coalesce expressions cannot be mixed. Wrap either by parentheses (1:11)'],
      ['yield = 1', "Cannot use 'yield' as identifier inside a generator (1:0)"],
      ['x = await', 'Unexpected end of input (1:9)'],
      ['{ super.x }', "'super' keyword outside a method (1:2)"],
    ],
    'view and mutable prefixes': [
      ['viewof', 'Unexpected end of input (1:6)'],
      ['mutable ', 'Unexpected end of input (1:8)'],
      ['viewof = 1', 'Unexpected token (1:7)'],
      ['viewof 1', 'Unexpected token (1:7)'],
      ['mutable "n" = 1', 'Unexpected token (1:8)'],
      ['viewof x {', 'Unexpected token (1:0)'],
      ['viewof viewof = 1', "Unexpected keyword 'viewof' (1:7)"],
      ['x = viewof', 'Unexpected end of input (1:10)'],
      ['x = viewof 1', 'Unexpected token (1:11)'],
      ['x = viewof this', "Unexpected keyword 'this' (1:11)"],
      ['x = mutable mutable', "Unexpected keyword 'mutable' (1:12)"],
      ['{viewof s = 1}', 'Assigning to rvalue (1:1)'],
      ['{viewof s++}', 'Assigning to rvalue (1:1)'],
      ['{ --viewof s }', 'Assigning to rvalue (1:4)'],
      ['{ [viewof s] = [1] }', 'Assigning to rvalue (1:3)'],
      ['{ for (viewof s of t) {} }', 'Assigning to rvalue (1:7)'],
      ['{ let viewof = 1 }', "Unexpected keyword 'viewof' (1:6)"],
      ['{ const [mutable] = a }', "Unexpected keyword 'mutable' (1:9)"],
      ['{ const {mutable} = a }', "Unexpected keyword 'mutable' (1:9)"],
      ['{ function f(mutable) {} }', "Unexpected keyword 'mutable' (1:13)"],
      ['{ function viewof() {} }', "Unexpected keyword 'viewof' (1:11)"],
      ['{ try {} catch (viewof) {} }', "Unexpected keyword 'viewof' (1:16)"],
      ['(mutable x) => 1', "Unexpected keyword 'mutable' (1:1)"],
      ['({viewof})', "Unexpected keyword 'viewof' (1:2)"],
      ['{viewof: 1}', 'Unexpected token (1:7)'],
      ['{ mutable: for (;;) break mutable }', 'Unexpected token (1:9)'],
    ],
    'reserved cell names': [
      ['Math = 1', "Identifier 'Math' is reserved (1:0)"],
      ['viewof window = 1', "Identifier 'window' is reserved (1:7)"],
      ['mutable undefined = 1', "Identifier 'undefined' is reserved (1:8)"],
      ['function Date() {}', "Identifier 'Date' is reserved (1:9)"],
      ['class Map {}', "Identifier 'Map' is reserved (1:6)"],
      ['arguments = 1', "Identifier 'arguments' is reserved (1:0)"],
    ],
    'arguments outside a function': [
      ['x = arguments', 'arguments is not allowed (1:4)'],
      ['() => arguments', 'arguments is not allowed (1:6)'],
      ['{ const o = { f: () => arguments.length } }', 'arguments is not allowed (1:23)'],
    ],
    'assignments to names the cell does not declare': [
      ['x = 1, y = 2', 'Assignment to constant variable y (1:7)'],
      ['x = {y = 2}', 'Assignment to constant variable y (1:5)'],
      ['x = {x = 1}', 'Assignment to constant variable x (1:5)'],
      ['x = {for (k in o) {}}', 'Assignment to constant variable k (1:10)'],
      ['{ Math.PI; Math = 1 }', 'Assignment to constant variable Math (1:11)'],
      ['{ n++ }', 'Assignment to constant variable n (1:2)'],
      ['{ [a, ...b] = c }', 'Assignment to constant variable a (1:3)'],
      ['{ let a; [a, ...b] = c }', 'Assignment to constant variable b (1:16)'],
      ['{ ({p: q} = r) }', 'Assignment to constant variable q (1:7)'],
      ['{ { let y } y = 1 }', 'Assignment to constant variable y (1:12)'],
      ['{ const f = (p = (q = 1)) => p }', 'Assignment to constant variable q (1:18)'],
    ],
    'feature calls': [
      ['FileAttachment(a)', 'FileAttachment requires a single literal string argument (1:0)'],
      ['FileAttachment("a" + "b")', 'FileAttachment requires a single literal string argument (1:0)'],
      ['FileAttachment(`a${b}`)', 'FileAttachment requires a single literal string argument (1:0)'],
      ['FileAttachment("a", "b")', 'FileAttachment requires a single literal string argument (1:0)'],
      ['FileAttachment()', 'FileAttachment requires a single literal string argument (1:0)'],
      ['FileAttachment(1)', 'FileAttachment requires a single literal string argument (1:0)'],
      ['x = f(FileAttachment(a))', 'FileAttachment requires a single literal string argument (1:6)'],
      ['x = DatabaseClient(1)', 'DatabaseClient requires a single literal string argument (1:4)'],
      ['{ Secret(s) }', 'Secret requires a single literal string argument (1:2)'],
      ['NotificationClient(...n)', 'NotificationClient requires a single literal string argument (1:0)'],
    ],
    'import cells': [
      ['import {a, a} from "nb"', "Identifier 'a' has already been declared (1:11)"],
      ['import {a as b, c as b} from "nb"', "Identifier 'b' has already been declared (1:21)"],
      ['import {a} with {b, b} from "nb"', "Identifier 'b' has already been declared (1:20)"],
      ['import {Map} from "nb"', "Identifier 'Map' is reserved (1:8)"],
      ['import {m as Map} from "nb"', "Identifier 'Map' is reserved (1:13)"],
      ['import {a} with {arguments} from "nb"', "Identifier 'arguments' is reserved (1:17)"],
      ['import {viewof mutable a} from "nb"', "Unexpected keyword 'mutable' (1:15)"],
      ['import {a as viewof} from "nb"', "Unexpected keyword 'viewof' (1:13)"],
      ['import {if} from "nb"', "Unexpected keyword 'if' (1:8)"],
      ['import {let} from "nb"', "The keyword 'let' is reserved (1:8)"],
      ['import {yield} from "nb"', "Cannot use 'yield' as identifier inside a generator (1:8)"],
      ['import {await} from "nb"', "Cannot use 'await' as identifier inside an async function (1:8)"],
      ['import {"a" as b} from "nb"', 'Unexpected token (1:8)'],
      ['import a from "nb"', 'Unexpected token (1:7)'],
      ['import * as a from "nb"', 'Unexpected token (1:7)'],
      ['import {a} from nb', 'Unexpected token (1:16)'],
      ['import {a} from `nb`', 'Unexpected token (1:16)'],
      ['import {a} "nb"', 'Unexpected token (1:11)'],
      ['import "nb"', 'Unexpected token (1:7)'],
      ['import {a} with {b} with {c} from "nb"', 'Unexpected token (1:20)'],
      ['import {a} from "nb"; 1', 'Unexpected token (1:22)'],
      ['import {a b} from "nb"', 'Unexpected token (1:10)'],
      ['import {a} from', 'Unexpected end of input (1:15)'],
      ['import', 'Unexpected end of input (1:6)'],
      ['import.meta', 'Unexpected token (1:6)'],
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

describe('parseDialectCell positions', () => {
  // Columns count UTF-16 code units from the last line break (LF, CR LF, CR, U+2028, U+2029).
  const rows: [string, string, string][] = [
    ['CR LF', 'x =\r\n  y; z', 'Unexpected token (2:5)'],
    ['lone CR', 'a\rb', 'Unexpected token (2:0)'],
    ['U+2028', '\u2028x = 1, y = 2', 'Assignment to constant variable y (2:7)'],
    ['U+2029', 'x = y\u2029z', 'Unexpected token (2:0)'],
    ['astral string before the fault', 'x = "😀", y = 2', 'Assignment to constant variable y (1:10)'],
    ['astral comment before a reserved name', '/* 😀 */ Math = 1', "Identifier 'Math' is reserved (1:9)"],
    ['astral identifier', '{ 𝑥 = 1 }', 'Assignment to constant variable 𝑥 (1:2)'],
    ['astral identifier before the fault', 'x = 𝑥 + arguments', 'arguments is not allowed (1:9)'],
    ['CR LF before an analysis fault', '{\r\n  let a;\r\n  b = 1 }', 'Assignment to constant variable b (3:2)'],
    ['CR LF before a feature call', 'x = [\r\n  1,\r\n  FileAttachment(f)]', 'FileAttachment requires a single literal string argument (3:2)'],
  ];
  it.each(rows)('%s', (_, source, message) => {
    expect(messageOf(source)).toBe(message);
  });

  it('gives node offsets in UTF-16 code units', () => {
    const parsed = parseDialectCell('x = "😀" + y');
    expect(parsed.references.map(nameOf)).toEqual(['y@11']);
  });
});

describe('parseDialectCell reports the earliest step', () => {
  const rows: [string, string, string][] = [
    ['a parse error before the reserved name', 'Math = 1;;', 'Unexpected token (1:9)'],
    ['the reserved name before arguments', 'Math = arguments', "Identifier 'Math' is reserved (1:0)"],
    ['arguments before an earlier assignment', 'x = {y = 1; return arguments}', 'arguments is not allowed (1:19)'],
    ['an assignment before an earlier feature call', 'x = {FileAttachment(a); y = 1}', 'Assignment to constant variable y (1:24)'],
    ['the inner of two nested assignments', '{ let a; a = (b = 1) }', 'Assignment to constant variable b (1:14)'],
    ['FileAttachment before an earlier Secret call', 'x = [Secret(a), FileAttachment(b)]', 'FileAttachment requires a single literal string argument (1:16)'],
    ['a duplicate import before a later reserved one', 'import {a, b as a, Map} from "nb"', "Identifier 'a' has already been declared (1:16)"],
    ['a reserved import name before its duplicate', 'import {Map, Map} from "nb"', "Identifier 'Map' is reserved (1:8)"],
    ['an import name fault before a later form fault', 'import {Map} from nb', "Identifier 'Map' is reserved (1:8)"],
  ];
  it.each(rows)('%s', (_, source, message) => {
    expect(messageOf(source)).toBe(message);
  });
});
