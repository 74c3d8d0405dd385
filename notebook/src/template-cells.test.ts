import { describe, expect, it } from 'vitest';
import { normalizeCell, type CellInit } from './notebook.ts';
import { transpileTemplate } from './template-cells.ts';
import { transpileCell } from './transpile-cell.ts';
import { evaluateBody } from './testing/evaluate.ts';

const template = (init: CellInit) => transpileTemplate(normalizeCell({ id: 1, ...init }));

// The template's cooked pieces and substituted values, joined, as a tag `(s, ...v) => …` sees them.
const joinCooked = (strings: TemplateStringsArray, ...values: unknown[]) =>
  strings.reduce((text, piece, i) => text + (i > 0 ? String(values[i - 1]) : '') + piece, '');
const joinRaw = (strings: TemplateStringsArray, ...values: unknown[]) => joinCooked(strings.raw as TemplateStringsArray, ...values);

// Runs the cell with the given tag under the mode's name; other inputs by name.
function runTemplate(value: string, mode: string, tag: unknown, inputs: Record<string, unknown> = {}) {
  const cell = transpileCell(normalizeCell({ id: 1, value, mode }));
  const args = cell.inputs.map((name) => (name === mode ? tag : name in inputs ? inputs[name] : undefined));
  return { result: evaluateBody(cell.body)(...args), inputs: cell.inputs };
}

// What `run` of an interpreter cell receives.
function runInterpreter(value: string) {
  let received: unknown;
  const Interpreter = () => ({ run: (source: unknown) => ((received = source), Promise.resolve({ arrayBuffer() {} })) });
  const cell = transpileCell(normalizeCell({ id: 1, value, mode: 'python' }));
  evaluateBody(cell.body)(...cell.inputs.map((name) => (name === 'Interpreter' ? Interpreter : undefined)));
  return { received, inputs: cell.inputs };
}

describe('transpileTemplate', () => {
  it.each<[string, CellInit, string]>([
    ['markdown', { mode: 'md', value: '# Hi ${name}' }, 'md`# Hi ${name}`'],
    ['tex', { mode: 'tex', value: 'x^2' }, 'tex.block`x^2`'],
    ['html', { mode: 'html', value: '<b>${x}</b>' }, 'html`<b>${x}</b>`'],
    ['dot', { mode: 'dot', value: 'a -> b' }, 'dot`a -> b`'],
    ['an unknown mode uses its code', { mode: 'vega', value: '{}' }, 'vega`{}`'],
    ['sql on var:db', { mode: 'sql', value: 'SELECT 1' }, 'db.sql`SELECT 1`.then(Inputs.table)'],
    ['hidden sql', { mode: 'sql', value: 'SELECT 1', hidden: true }, 'db.sql`SELECT 1`'],
    ['sql on another variable', { mode: 'sql', value: 'SELECT 1', database: 'var:$base_2' }, '$base_2.sql`SELECT 1`.then(Inputs.table)'],
    ['sql on a database name', { id: 4, mode: 'sql', value: 'SELECT 1', database: 'duckdb' }, 'DatabaseClient("duckdb", {id: 4}).sql`SELECT 1`.then(Inputs.table)'],
    ['sql on an empty database', { id: 4, mode: 'sql', value: 'SELECT 1', database: '' }, 'DatabaseClient("", {id: 4}).sql`SELECT 1`.then(Inputs.table)'],
    [
      'sql on a name that needs escapes',
      { id: 4, mode: 'sql', value: 'x', database: 'a"}).x(' },
      'DatabaseClient("a\\"}).x(", {id: 4}).sql`x`.then(Inputs.table)',
    ],
    [
      'sql with since',
      { id: 4, mode: 'sql', value: 'x', database: 'duckdb', since: Date.UTC(2024, 0, 2, 3, 4, 5, 6) },
      'DatabaseClient("duckdb", {id: 4, since: "2024-01-02T03:04:05.006Z"}).sql`x`.then(Inputs.table)',
    ],
    ['python with json', { id: 3, mode: 'python', value: 'print(1)', format: 'json' }, 'Interpreter("python", {id: 3, format: "json"}).run(`print(1)`).then((file) => file.json())'],
    ['r with the default format', { id: 2, mode: 'r', value: '1' }, 'Interpreter("r", {id: 2, format: "buffer"}).run(`1`).then((file) => file.arrayBuffer())'],
    [
      'node with format and since',
      { id: 2, mode: 'node', value: '1', format: 'csv', since: 0 },
      'Interpreter("node", {id: 2, format: "csv", since: "1970-01-01T00:00:00.000Z"}).run(`1`).then((file) => file.csv({typed: true}))',
    ],
    ['an empty value', { mode: 'md', value: '' }, ''],
    ['an empty interpreter value', { mode: 'python', value: '' }, ''],
  ])('%s', (_, init, expected) => {
    expect(template(init)).toBe(expected);
  });

  it('writes no format and no reader for an interpreter cell without one', () => {
    expect(transpileTemplate({ id: 2, value: '1', mode: 'r', pinned: true, hidden: false })).toBe('Interpreter("r", {id: 2}).run(`1`)');
  });

  it('leaves out a since that is no valid time', () => {
    const cell = { ...normalizeCell({ id: 2, value: '1', mode: 'r' }), since: new Date(NaN) };
    expect(transpileTemplate(cell)).toBe('Interpreter("r", {id: 2, format: "buffer"}).run(`1`).then((file) => file.arrayBuffer())');
  });

  it.each([
    ['arrow', '.arrow()'],
    ['parquet', '.parquet()'],
    ['json', '.json()'],
    ['blob', '.blob()'],
    ['text', '.text()'],
    ['xml', '.xml()'],
    ['html', '.text().then((text) => html({raw: [text]}))'],
    ['buffer', '.arrayBuffer()'],
    ['jpeg', '.image()'],
    ['png', '.image()'],
    ['gif', '.image()'],
    ['svg', '.image()'],
    ['webp', '.image()'],
    ['csv', '.csv({typed: true})'],
    ['tsv', '.tsv({typed: true})'],
  ])('reads the format %s with %s', (format, reader) => {
    expect(template({ mode: 'node', value: 'x', format })).toBe(`Interpreter("node", {id: 1, format: "${format}"}).run(\`x\`).then((file) => file${reader})`);
  });

  it.each(['', 'toString', 'XML'])('has no reader for the format %j', (format) => {
    expect(template({ mode: 'node', value: 'x', format })).toBe(`Interpreter("node", {id: 1, format: ${JSON.stringify(format)}}).run(\`x\`)`);
  });

  it.each([
    ['var:a-b', 'Invalid database variable \'a-b\''],
    ['var:', "Invalid database variable ''"],
    ['var:class', "Invalid database variable 'class'"],
    ['var:x;alert(1)//', "Invalid database variable 'x;alert(1)//'"],
  ])('refuses the database %s', (database, message) => {
    expect(() => template({ mode: 'sql', value: 'x', database })).toThrow(new SyntaxError(message));
  });

  it.each(['alert(1),x', 'a-b', 'new', ''])('refuses the unknown mode %j as a tag', (mode) => {
    expect(() => template({ mode, value: 'x' })).toThrow(SyntaxError);
  });
});

describe('substitutions', () => {
  it.each<[string, string, string[], string]>([
    ['${x} reads x', 'a ${x} b', ['md', 'x'], 'a 1 b'],
    ['\\${x} does not', 'a \\${x} b', ['md'], 'a ${x} b'],
    ['$\\{x} does not', 'a $\\{x} b', ['md'], 'a ${x} b'],
    ['an object literal inside', '${ {a: 1}.a }', ['md'], '1'],
    ['a nested template', '${`t${y}`}', ['md', 'y'], 't2'],
    ['a brace in a string', '${"}" + x}', ['md', 'x'], '}1'],
  ])('%s', (_, value, inputs, text) => {
    const run = runTemplate(value, 'md', joinCooked, { x: 1, y: 2 });
    expect(run.inputs).toEqual(inputs);
    expect(run.result).toBe(text);
  });

  it.each([
    ['${}', 'Unexpected token (1:2)'],
    ['ok\n${a b}', 'Unexpected token (2:4)'],
    ['${a', 'Unexpected token (1:3)'],
  ])('%j fails with the parser’s position', (value, message) => {
    expect(() => template({ mode: 'md', value })).toThrow(SyntaxError);
    expect(() => template({ mode: 'md', value })).toThrow(message);
  });
});

describe('escapes', () => {
  // Whether the value holds a "${" that no backslash escapes.
  const opensSubstitution = (value: string) => {
    for (let i = 0; i < value.length; i++) {
      if (value[i] === '\\') i++;
      else if (value.startsWith('${', i)) return true;
    }
    return false;
  };

  // Random texts over the characters that matter to a template, without substitutions.
  function* randomValues(count: number) {
    const alphabet = ['`', '\\', '$', '{', '}', 'n', 'u', '\n'];
    let seed = 7;
    const random = () => (seed = (seed * 1103515245 + 12345) % 2 ** 31) / 2 ** 31;
    for (let i = 0; i < count; i++) {
      const length = 1 + Math.floor(random() * 12);
      yield Array.from({ length }, () => alphabet[Math.floor(random() * alphabet.length)]).join('');
    }
  }

  it('keeps markdown as typed, except that \\${ and $\\{ give ${', () => {
    for (const value of randomValues(3000)) {
      if (opensSubstitution(value)) continue;
      const cell = template({ mode: 'md', value });
      const expected = value.replace(/\\\$\{|\$\\\{/g, '${');
      expect(runTemplate(value, 'md', joinCooked).result, JSON.stringify({ value, cell })).toBe(expected);
    }
  });

  it('hands interpreter source to run exactly', () => {
    for (const value of [...randomValues(3000), 'a\r\nb\rc', '${x}`\\']) {
      const run = runInterpreter(value);
      expect(run.received, JSON.stringify(value)).toBe(value);
      expect(run.inputs).toEqual(['Interpreter']);
    }
  });

  it('reads html as well for the html format', () => {
    expect(transpileCell(normalizeCell({ id: 1, value: 'x', mode: 'r', format: 'html' })).inputs).toEqual(['Interpreter', 'html']);
  });

  it('gives no text a way out of an html template', () => {
    for (const value of [...randomValues(3000), '\\`+alert(1)//', '\\\\`+alert(1)//', '\\${alert(1)}']) {
      let cell;
      try {
        cell = transpileCell(normalizeCell({ id: 1, value, mode: 'html' }));
      } catch (error) {
        expect(error).toBeInstanceOf(SyntaxError);
        continue;
      }
      if (opensSubstitution(value)) continue;
      expect(cell.inputs, JSON.stringify(value)).toEqual(['html']);
      // The tag is called once, and its raw text is the whole typed text (a trailing odd
      // backslash comes as a substitution of one backslash).
      const calls: string[] = [];
      runTemplate(value, 'html', (strings: TemplateStringsArray, ...values: unknown[]) => calls.push(joinRaw(strings, ...values)));
      const unescaped = (text: string) => text.replace(/\\[^]/g, (pair) => (pair === '\\`' ? '`' : pair));
      expect(calls.map(unescaped), JSON.stringify(value)).toEqual([unescaped(value)]);
    }
  });

  it.each([
    ['a\\', "html`a${'\\\\'}`"],
    ['a\\\\', 'html`a\\\\`'],
    ['\\`', 'html`\\``'],
    ['`', 'html`\\``'],
  ])('html %j', (value, expected) => {
    expect(template({ mode: 'html', value })).toBe(expected);
  });

  it.each([
    ['a lone backslash', 'a \\ b'],
    ['a trailing backslash', 'a\\'],
    ['a backtick', 'a ` b'],
    ['an escaped backtick', 'a \\` b'],
    ['backslash and n', 'a\\nb'],
  ])('markdown keeps %s as typed', (_, value) => {
    expect(runTemplate(value, 'md', joinCooked).result).toBe(value);
  });
});
