import { describe, expect, it } from 'vitest';
import { settings } from 'virtual:settings';
import { normalizeCell, type Cell, type CellInit } from './notebook.ts';
import { transpileCell, type TranspiledCell } from './transpile-cell.ts';
import { loadTypeScript } from './typescript-cells.ts';
import { evaluateBody } from './testing/evaluate.ts';

// Loaded while the file is collected, as a static import would be: a hook's time limit
// is too short for the compiler on a busy machine.
await loadTypeScript();

const lines = (...text: string[]) => text.join('\n');
const cellOf = (init: CellInit) => normalizeCell({ id: 1, ...init });

function failure(run: () => unknown): Error {
  try {
    run();
  } catch (error) {
    return error as Error;
  }
  throw new Error('no error');
}

describe('transpileCell bodies', () => {
  it.each<[string, Cell, Partial<TranspiledCell>]>([
    ['js expression', cellOf({ value: '1 + 2' }), { body: lines('() => {', 'return (', '1 + 2', ')', '}'), inputs: [], outputs: [], autodisplay: true }],
    [
      'js program',
      cellOf({ value: 'const a = b * 2;' }),
      { body: lines('(b) => {', 'const a = b * 2;', 'return {a};', '}'), inputs: ['b'], outputs: ['a'], autodisplay: false },
    ],
    [
      'js import',
      cellOf({ value: "import {csvParse} from 'npm:d3-dsv';\nconst rows = csvParse(text);" }),
      {
        body: lines(
          'async (text) => {',
          `const {csvParse} = await import("${settings.npmCdnOrigin}/npm/d3-dsv/+esm").then((module) => {`,
          '  if (!("csvParse" in module)) throw new SyntaxError(`export \'csvParse\' not found`);',
          '  return module;',
          '});',
          'const rows = csvParse(text);',
          'return {csvParse,rows};',
          '}',
        ),
        inputs: ['text'],
        outputs: ['csvParse', 'rows'],
      },
    ],
    ['js with one leading and one trailing line feed dropped', cellOf({ value: '\n\nx\n\n' }), { body: lines('(x) => {', 'return (', '', 'x', '', ')', '}') }],
    ['js awaiting', cellOf({ value: 'await f()' }), { body: lines('async (f) => {', 'return (', 'await f()', ')', '}') }],
    ['js declaring twice', cellOf({ value: 'var a; var a, b = a' }), { outputs: ['a', 'b'], body: lines('() => {', 'var a; var a, b = a', 'return {a,b};', '}') }],
    ['js empty', cellOf({ value: '' }), { body: '() => {\n\n}', inputs: [], outputs: [], autodisplay: false }],
    ['ts empty', cellOf({ value: '', mode: 'ts' }), { body: '() => {\n\n}', inputs: [], outputs: [], autodisplay: false }],
    ['md empty', cellOf({ value: '', mode: 'md' }), { body: '() => {\n\n}', inputs: [], outputs: [], autodisplay: false }],
    ['md', cellOf({ value: '# Hi ${name}', mode: 'md' }), { body: lines('(md,name) => {', 'return (', 'md`# Hi ${name}`', ')', '}'), inputs: ['md', 'name'], autodisplay: true, autoview: false }],
    [
      'sql on var:db',
      cellOf({ value: 'SELECT 1', mode: 'sql', output: 'rows' }),
      { body: lines('(db,Inputs) => {', 'return (', 'db.sql`SELECT 1`.then(Inputs.table)', ')', '}'), inputs: ['db', 'Inputs'], output: 'viewof$rows', autoview: true, autodisplay: true },
    ],
    [
      'sql on duckdb',
      cellOf({ id: 4, value: 'SELECT 1', mode: 'sql', database: 'duckdb' }),
      { body: lines('(DatabaseClient,Inputs) => {', 'return (', 'DatabaseClient("duckdb", {id: 4}).sql`SELECT 1`.then(Inputs.table)', ')', '}'), inputs: ['DatabaseClient', 'Inputs'] },
    ],
    [
      'python with json',
      cellOf({ id: 3, value: 'print(1)', mode: 'python', format: 'json' }),
      {
        body: lines('(Interpreter) => {', 'return (', 'Interpreter("python", {id: 3, format: "json"}).run(`print(1)`).then((file) => file.json())', ')', '}'),
        inputs: ['Interpreter'],
        autodisplay: true,
      },
    ],
    ['dialect named', cellOf({ value: 'x = y + 1', mode: 'qvjs' }), { body: lines('function x(y){return(', 'y + 1', ')}'), inputs: ['y'], output: 'x', autodisplay: true, autoview: false, automutable: false }],
    [
      'dialect view',
      cellOf({ value: 'viewof s = Inputs.range([0, 1])', mode: 'qvjs' }),
      { body: lines('function viewof$s(Inputs){return(', 'Inputs.range([0, 1])', ')}'), output: 'viewof$s', autoview: true },
    ],
    ['dialect mutable', cellOf({ value: 'mutable n = 0', mode: 'qvjs' }), { body: lines('function mutable$n(){return(', '0', ')}'), output: 'mutable n', automutable: true }],
    ['dialect block', cellOf({ value: '{ return 1 }', mode: 'qvjs' }), { body: 'function()\n{ return 1 }\n', inputs: [], autodisplay: true }],
    [
      'dialect with comments, white space and parentheses around the body',
      cellOf({ value: '\n// a\nx = /* b */ (y, z) // c\n', mode: 'qvjs' }),
      { body: lines('function x(y,z){return(', 'y, z', ')}') },
    ],
    ['dialect async generator', cellOf({ value: '{ for await (const v of s) yield v; }', mode: 'qvjs' }), { body: 'async function*(s)\n{ for await (const v of s) yield v; }\n' }],
    ['dialect generator expression', cellOf({ value: 'g = yield 1', mode: 'qvjs' }), { body: lines('function* g(){return(', 'yield 1', ')}') }],
    ['dialect unnamed function takes its name', cellOf({ value: 'function f(a) { return a }', mode: 'qvjs' }), { body: lines('function f(){return(', 'function f(a) { return a }', ')}'), output: 'f' }],
    ['dialect references', cellOf({ value: 'n + mutable m + viewof v', mode: 'qvjs' }), { body: lines('function(n,mutable$m,viewof$v){return(', 'n + mutable$m.value + viewof$v', ')}'), inputs: ['n', 'mutable$m', 'viewof$v'] }],
    ['dialect assignment to mutable', cellOf({ value: '{ mutable n++; }', mode: 'qvjs' }), { body: 'function(mutable$n)\n{ mutable$n.value++; }\n' }],
    ['dialect empty', cellOf({ value: '// nothing', mode: 'qvjs' }), { body: '() => {\n// nothing\n}', outputs: [], autodisplay: false }],
  ])('%s', (_, cell, expected) => {
    expect(transpileCell(cell)).toMatchObject(expected);
  });

  it('imports a notebook from a dialect import cell', () => {
    const cell = transpileCell('import {viewof x} from "@u/nb"', 'qvjs');
    expect(cell).toMatchObject({ inputs: ['__qvjs_runtime', '__qvjs_observer'], outputs: ['x', 'viewof$x'], autodisplay: false });
    expect(cell.body).toContain(`const {x, viewof$x} = await (import("${settings.notebookModuleOrigin}/@u/nb.js?v=4")`);
    expect(cell.body).toContain('main.variable(observers.viewof$x = __qvjs_observer()).import("viewof x", module);');
  });

  it.each([
    ['viewof x as y', '{x: y, viewof$x: viewof$y}', ['y', 'viewof$y']],
    ['mutable c, d as e', '{c, mutable$c, d: e}', ['c', 'mutable$c', 'e']],
  ])('rewrites the dialect import specifiers %s', (specifiers, pattern, outputs) => {
    const cell = transpileCell(`import {${specifiers}} from "@u/nb";`, 'qvjs');
    expect(cell.body).toContain(`const ${pattern} = await`);
    expect(cell.outputs).toEqual(outputs);
  });

  it('keeps the scheme of a dialect import that names one', () => {
    expect(transpileCell('import {a} from "npm:x"', 'qvjs').body).toContain(`import("${settings.npmCdnOrigin}/npm/x/+esm")`);
  });

  it('leaves dynamic imports of dialect cells alone', () => {
    expect(transpileCell('x = import("npm:d3")', 'qvjs', { resolveLocalImports: true }).body).toBe(lines('function x(){return(', 'import("npm:d3")', ')}'));
  });

  it('takes a bare text as a normalized cell of id -1', () => {
    expect(transpileCell('SELECT 1', 'sql').body).toContain('db.sql`SELECT 1`');
    expect(transpileCell('1', 'python').body).toContain('Interpreter("python", {id: -1, format: "buffer"}).run(`1`).then((file) => file.arrayBuffer())');
    expect(transpileCell('x', 'md', { resolveFiles: true }).inputs).toEqual(['md']);
  });

  it('neither changes nor keeps the cell', () => {
    const cell = Object.freeze(cellOf({ value: 'SELECT 1', mode: 'sql', output: 'rows' }));
    const first = transpileCell(cell);
    expect(transpileCell(cell)).toEqual(first);
    expect(transpileCell(cell)).not.toBe(first);
    expect(cell.output).toBe('rows');
  });

  it('resolves files where asked', () => {
    expect(transpileCell('FileAttachment("a.csv")', 'js', { resolveFiles: true }).body).toContain('FileAttachment(new URL("a.csv", import.meta.url).href)');
    expect(transpileCell('x = FileAttachment("a.csv")', 'qvjs', { resolveFiles: true, resolveLocalImports: true }).body).toContain(
      'FileAttachment(new URL("a.csv", document.baseURI).href)',
    );
  });
});

describe('transpileCell flags', () => {
  it.each<[string, Cell, Partial<Record<keyof TranspiledCell, unknown>>]>([
    ['hidden sql with an output', cellOf({ value: 'SELECT 1', mode: 'sql', output: 'rows', hidden: true }), { output: 'rows', autodisplay: false, autoview: undefined }],
    ['white-space sql displays', cellOf({ value: ' \n', mode: 'sql', output: 'rows' }), { autodisplay: true, autoview: true, output: 'viewof$rows' }],
    ['sql without an output is no view', cellOf({ value: 'SELECT 1', mode: 'sql' }), { autodisplay: true, autoview: false, output: undefined }],
    ['sql with an empty output is no view', cellOf({ value: 'SELECT 1', mode: 'sql', output: '' }), { autoview: false, output: '' }],
    ['empty sql', cellOf({ value: '', mode: 'sql', output: 'rows' }), { autodisplay: false, autoview: false, output: 'rows' }],
    ['display(1)', cellOf({ value: 'display(1)' }), { autodisplay: false }],
    ['view(x)', cellOf({ value: 'view(x)' }), { autodisplay: false }],
    ['hidden md', cellOf({ value: '# a', mode: 'md', hidden: true }), { autodisplay: false, autoview: undefined }],
    ['md with an output', cellOf({ value: '# a', mode: 'md', output: 'doc' }), { autodisplay: true, autoview: false, output: 'doc' }],
    ['an unknown mode', cellOf({ value: 'a', mode: 'vega' }), { autodisplay: true, autoview: false, inputs: ['vega'] }],
    ['js takes the cell output', cellOf({ value: '1', output: 'one' }), { output: 'one', autoview: undefined }],
    ['hidden js', cellOf({ value: '1', hidden: true }), { autodisplay: false }],
    ['dialect name over the cell output', cellOf({ value: 'a = 1', mode: 'qvjs', output: 'b' }), { output: 'a' }],
    ['unnamed dialect takes the cell output', cellOf({ value: '1', mode: 'qvjs', output: 'b' }), { output: 'b', autodisplay: true }],
    ['hidden dialect view', cellOf({ value: 'viewof a = 1', mode: 'qvjs', hidden: true }), { autodisplay: false, autoview: true }],
  ])('%s', (_, cell, expected) => {
    const result = transpileCell(cell);
    for (const [key, value] of Object.entries(expected)) expect(result[key as keyof TranspiledCell], key).toEqual(value);
    if (!('autoview' in result)) expect(Object.keys(result)).not.toContain('autoview');
  });
});

describe('transpiled bodies run', () => {
  it('returns the outputs of a program', () => {
    const cell = transpileCell('const a = b * 2;', 'js');
    expect(evaluateBody(cell.body)(3)).toEqual({ a: 6 });
  });

  it('returns the value of an expression', () => {
    expect(evaluateBody(transpileCell('x as number', 'ts').body)(5)).toBe(5);
    expect(evaluateBody(transpileCell('{a: 1}', 'js').body)()).toEqual({ a: 1 });
  });

  it('names the function of a dialect cell after it', () => {
    expect(evaluateBody(transpileCell('viewof s = 1', 'qvjs').body).name).toBe('viewof$s');
    expect(evaluateBody(transpileCell('mutable n = 1', 'qvjs').body).name).toBe('mutable$n');
  });

  it('makes generator and async functions', async () => {
    const generator = evaluateBody(transpileCell('{ yield 1; yield 2; }', 'qvjs').body);
    expect([...generator()]).toEqual([1, 2]);
    const later = evaluateBody(transpileCell('x = await Promise.resolve(y + 1)', 'qvjs').body);
    expect(await later(1)).toBe(2);
    const stepping = evaluateBody(transpileCell('{ for await (const v of s) yield v * 2; }', 'qvjs').body);
    const values = [];
    for await (const v of stepping((async function* () { yield 1; yield 2; })())) values.push(v);
    expect(values).toEqual([2, 4]);
  });

  it('reads and writes a mutable through its value', () => {
    const mutable = { value: 1 };
    evaluateBody(transpileCell('{ mutable n += 2; }', 'qvjs').body)(mutable);
    expect(mutable.value).toBe(3);
  });

  it.each([
    ['ts', 'enum E { A, B }\nconst b: E = E.B', { E: { 0: 'A', 1: 'B', A: 0, B: 1 }, b: 1 }],
    ['ts', 'let n: number = 1', { n: 1 }],
    ['js', 'class C {}\nfunction f() {}\nconst {a, b: [c]} = {a: 1, b: [2]}', { C: expect.any(Function), f: expect.any(Function), a: 1, c: 2 }],
  ])('runs a %s program %j', (mode, value, outputs) => {
    expect(evaluateBody(transpileCell(value, mode).body)()).toEqual(outputs);
  });

  it('runs template cells with their tags', async () => {
    const md = (strings: TemplateStringsArray, ...values: unknown[]) => ({ strings: [...strings], values });
    expect(evaluateBody(transpileCell('# ${name}!', 'md').body)(md, 'Ada')).toEqual({ strings: ['# ', '!'], values: ['Ada'] });
    const db = { sql: async (strings: TemplateStringsArray, ...values: unknown[]) => [strings.join('?'), ...values] };
    const Inputs = { table: (rows: unknown) => ({ table: rows }) };
    const run = evaluateBody(transpileCell(cellOf({ value: 'SELECT ${x}', mode: 'sql' })).body);
    expect(await run(db, 7, Inputs)).toEqual({ table: ['SELECT ?', 7] });
  });
});

describe('script-only comment openers', () => {
  it.each([
    ['js', 'a <!--b.c', '(a,b) => {\nreturn (\na < !--b.c\n)\n}'],
    ['js', 'a <<!--b.c', '(a,b) => {\nreturn (\na << !--b.c\n)\n}'],
    ['html', '<!-- text --> ${x <!--y.z}', '(html,x,y) => {\nreturn (\nhtml`<!-- text --> ${x < !--y.z}`\n)\n}'],
    ['js', '"<!--" + `<!--` + /<!--/.source // <!--', '() => {\nreturn (\n"<!--" + `<!--` + /<!--/.source // <!--\n)\n}'],
  ])('are separated in code only (%s %j)', (mode, value, body) => {
    expect(transpileCell(value, mode).body).toBe(body);
  });
});

describe('transpileCell errors', () => {
  it.each([
    ['js parse', '1 +', 'js', 'Unexpected token (1:3)'],
    ['js rule', 'x = 1', 'js', "Assignment to external variable 'x' (1:0)"],
    ['dialect', 'const x = 1', 'qvjs', 'Unexpected token (1:0)'],
    ['dialect import injections, at their source place', '\nimport {viewof a} with {b} from "x"', 'qvjs', 'Unexpected token (2:18)'],
    ['notebook namespace', 'import * as nb from "quorvalent:@u/nb"', 'js', 'quorvalent namespace imports are not supported'],
    ['template substitution', 'a ${b c}', 'md', 'Unexpected token (1:6)'],
    ['template rule, at its source place', 'a\n${x = 1}', 'html', "Assignment to external variable 'x' (2:2)"],
    ['typescript syntax', 'let n: = 1', 'ts', 'Type expected. (1:7)'],
    ['typescript tokenizer', '@dec class A {}', 'ts', "Unexpected character '@' (1:0)"],
    // Script code reads a line-leading "-->" as a comment; module code cannot parse it there.
    ['a line-leading "-->"', 'let x = 1; x\n-->0', 'js', 'Unexpected token (2:2)'],
    ['a "-->" after a comment across lines', 'a /*\n*/-->b', 'js', 'Unexpected token (2:4)'],
    ['a line-leading "-->" in a substitution', '${a\n-->b}', 'html', 'Unexpected token (2:0)'],
    ...['export default function () {}', 'export default class {}', 'export default async function* () {}'].flatMap((value) =>
      ['js', 'ts'].map((mode) => [`anonymous default export in ${mode}: ${value}`, value, mode, "Unexpected token 'export' (1:0)"])),
  ])('%s', (_, value, mode, message) => {
    const error = failure(() => transpileCell(value, mode));
    expect(error).toBeInstanceOf(SyntaxError);
    expect(error.message).toBe(message);
  });

  it.each([
    ['js', '['.repeat(100_000)],
    ['js', '('.repeat(100_000) + ')'.repeat(100_000)],
    ['ts', '['.repeat(100_000)],
    ['qvjs', 'x = ' + '['.repeat(100_000)],
    ['md', '${' + '['.repeat(100_000) + '}'],
  ])('fails a too deeply nested %s cell as a SyntaxError', (mode, value) => {
    const error = failure(() => transpileCell(value, mode));
    expect(error).toBeInstanceOf(SyntaxError);
    // acorn reports its own overflow; the TypeScript parser's is turned into ours.
    expect(error.message).toMatch(mode === 'ts' ? /^Cell is too deeply nested$/ : /^(Cell is too deeply nested|Not enough stack space to parse input \(1:\d+\))$/);
  });

  it('lets a fault of the program pass', () => {
    const cell = { ...cellOf({}), get value(): string {
      throw new TypeError('broken cell');
    } };
    expect(failure(() => transpileCell(cell))).toBeInstanceOf(TypeError);
  });
});
