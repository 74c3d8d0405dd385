import { readFileSync } from 'node:fs';
import { describe, expect, it } from 'vitest';
import { deserializeNotebook, readNotebookFile, serializeNotebook } from './file-format.ts';
import { cellModes, normalizeNotebook, outputFormats } from './notebook.ts';
import type { CellInit, CellMode, Notebook, NotebookInit } from './notebook.ts';

const fixture = (name: string) => readFileSync(new URL(`../fixtures/${name}`, import.meta.url), 'utf8');
const write = (init: NotebookInit) => serializeNotebook(normalizeNotebook(init));
// The script start tag and block of a notebook's only cell.
const cellText = (cell: CellInit) => write({ cells: [cell] }).split('\n  <script ')[1].split('</script>')[0];
const blockOf = (value: string) => cellText({ id: 1, value }).replace(/^[^>]*>/, '');
// A document whose notebook element holds the given markup.
const read = (inner: string, start = '<notebook>') => deserializeNotebook(`<!doctype html>\n${start}${inner}</notebook>\n`);
const ids = (inner: string) => read(inner).cells.map((c) => c.id);

describe('serializeNotebook', () => {
  it('writes the example notebook byte for byte', () => {
    const text = write({ cells: [{ id: 1, mode: 'md', value: '# Untitled' }] });
    expect(text).toBe(fixture('example.html'));
  });

  it('writes a notebook without cells', () => {
    expect(write({})).toBe('<!doctype html>\n<notebook theme="air">\n  <title>Untitled</title>\n</notebook>\n');
    expect(write({ title: '', theme: '' })).toBe('<!doctype html>\n<notebook theme="">\n  <title></title>\n</notebook>\n');
  });

  it('writes the read-only mark', () => {
    expect(write({ readOnly: true }).split('\n')[1]).toBe('<notebook theme="air" readonly="">');
  });

  const startTags: [CellInit, string][] = [
    [{ id: 2, mode: 'sql', pinned: true, hidden: true }, 'id="2" type="application/sql" pinned="" hidden="" database="var:db">'],
    [{ id: 3, mode: 'python', output: 'df', format: 'csv', pinned: false }, 'id="3" type="text/x-python" output="df" format="csv">'],
    [{ id: 4, mode: 'sql', database: '', output: '', pinned: false }, 'id="4" type="application/sql">'],
    [{ id: 5, mode: 'cobol' }, 'id="5" type="module">'],
    [{ id: 9007199254740991, mode: 'js', pinned: false }, 'id="9007199254740991" type="module">'],
    [{ id: 6, mode: 'md', output: 'a&b"<c>\u00a0d' }, 'id="6" type="text/markdown" output="a&amp;b&quot;&lt;c&gt;&nbsp;d">'],
  ];
  it.each(startTags)('start tag of %j', (cell, tag) => {
    expect(cellText(cell).startsWith(tag)).toBe(true);
  });

  it('maps every mode to its type', () => {
    const types = cellModes.map((mode) => cellText({ id: 1, mode }).match(/type="([^"]*)"/)![1]);
    expect(types).toEqual([
      'text/x-typescript',
      'text/markdown',
      'text/html',
      'application/sql',
      'application/x-tex',
      'text/vnd.graphviz',
      'application/vnd.node.javascript',
      'text/x-python',
      'text/x-r',
      'module',
      'application/vnd.quorvalent.javascript',
    ]);
  });

  it('writes every attribute a cell carries, also outside its mode', () => {
    const notebook: Notebook = {
      title: 't',
      theme: 'air',
      readOnly: false,
      cells: [{ id: 1, value: '', mode: 'md', pinned: false, hidden: false, database: 'd', output: 'o', format: 'f' }],
    };
    expect(serializeNotebook(notebook)).toContain('<script id="1" type="text/markdown" database="d" output="o" format="f">');
  });

  it('escapes theme and title', () => {
    const lines = write({ theme: 'a&"<>\u00a0', title: 'a&"<>\u00a0</title>' }).split('\n');
    expect(lines[1]).toBe('<notebook theme="a&amp;&quot;&lt;&gt;&nbsp;">');
    expect(lines[2]).toBe('  <title>a&amp;"&lt;&gt;&nbsp;&lt;/title&gt;</title>');
  });

  const escapes: [string, string][] = [
    ['</script>', '<\\/script>'],
    ['<\\/script>', '<\\\\/script>'],
    ['</SCRIPT x', '<\\/SCRIPT x'],
    ['</sCrIpT\t', '<\\/sCrIpT\t'],
    ['</script\fx', '<\\/script\fx'],
    ['</script\u00a0x', '<\\/script\u00a0x'],
    ['</script/>', '<\\/script/>'],
    ['x </script', 'x <\\/script'],
    ['<!-- a -->', '<\\!-- a -->'],
    ['<\\\\!--', '<\\\\\\!--'],
    ['</scripts>', '</scripts>'],
    ['</script-x', '</script-x'],
    ['</ script>', '</ script>'],
    ['<!- -', '<!- -'],
    ['<script>&amp;<b>', '<script>&amp;<b>'],
  ];
  it.each(escapes)('escapes %j in a script as %j', (value, written) => {
    expect(blockOf(value)).toBe(`\n    ${written}\n  `);
  });

  it('escapes a script end at a line end', () => {
    expect(blockOf('a</script\nb')).toBe('\n    a<\\/script\n    b\n  ');
    expect(blockOf('a</script\r\nb')).toBe('\n    a<\\/script\n    b\n  ');
  });

  const blocks: [string, string, string][] = [
    ['empty value', '', '\n\n  '],
    ['eight leading spaces', '        x', '\n            x\n  '],
    ['a tab line', '\tx', '\n    \tx\n  '],
    ['blank middle line', 'a\n \t\u00a0\nb', '\n    a\n\n    b\n  '],
    ['CR LF and CR breaks', 'a\r\nb\rc', '\n    a\n    b\n    c\n  '],
    ['trailing line break', 'a\n', '\n    a\n\n  '],
  ];
  it.each(blocks)('writes the block of %s', (_, value, block) => {
    expect(blockOf(value)).toBe(block);
  });

  it('ignores since and fields of wider records', () => {
    const plain = write({ cells: [{ id: 1, mode: 'sql' }] });
    const cell = { ...normalizeNotebook({ cells: [{ id: 1, mode: 'sql', since: 5 }] }).cells[0], dirty: true, run: 3 };
    const notebook = { ...normalizeNotebook({}), cells: [cell], aiOpen: true, maxCellId: 1 };
    expect(serializeNotebook(notebook)).toBe(plain);
  });
});

describe('deserializeNotebook', () => {
  // null stands for a script without an id attribute.
  const idCases: [string, (string | null)[], number[]][] = [
    ['the id repair sequence', ['5', null, '3', '5', '10', 'x'], [5, 6, 3, 7, 10, 11]],
    ['none then 1', [null, '1'], [1, 2]],
    ['spaces around', [' 7 '], [7]],
    ['a fraction', ['7.9'], [7]],
    ['hexadecimal', ['0x7'], [7]],
    ['exponent', ['7e0'], [7]],
    ['negative', ['-1'], [1]],
    ['zero', ['0'], [1]],
    ['empty', [''], [1]],
    ['Infinity', ['Infinity'], [1]],
    ['beyond safe integers', ['1e300'], [1]],
    ['2^53 + 1', ['9007199254740993'], [1]],
    ['the largest safe id, then none', ['9007199254740991', null, null], [9007199254740991, 1, 2]],
    ['the largest safe id taken by repair', ['9007199254740990', null, '9007199254740991'], [9007199254740990, 9007199254740991, 1]],
  ];
  it.each(idCases)('repairs ids: %s', (_, list, expected) => {
    const scripts = list.map((id) => (id === null ? '<script></script>' : `<script id="${id}"></script>`));
    expect(ids(scripts.join(''))).toEqual(expected);
  });

  const modeCases: [string, string][] = [
    ['type="text/x-python"', 'python'],
    ['type="application/vnd.quorvalent.javascript"', 'qvjs'],
    ['type="module"', 'js'],
    ['', 'js'],
    ['type="TEXT/X-PYTHON"', 'js'],
    ['type="text/x-python;charset=utf-8"', 'js'],
    ['type=" text/x-python"', 'js'],
    ['TYPE="text/x-r"', 'r'],
  ];
  it.each(modeCases)('reads the mode of %j', (attrs, mode) => {
    expect(read(`<script id="1" ${attrs}></script>`).cells[0].mode).toBe(mode);
  });

  const cellCases: [string, string, object][] = [
    ['upper-case element and flags', '<SCRIPT id="1" PINNED Hidden="false"></SCRIPT>', { pinned: true, hidden: true }],
    ['no flags', '<script id="1"></script>', { pinned: false, hidden: false }],
    ['python "xml" format', '<script id="1" type="text/x-python" format="xml"></script>', { format: 'xml' }],
    ['python "XML" format', '<script id="1" type="text/x-python" format="XML"></script>', { format: 'buffer' }],
    ['python without format', '<script id="1" type="text/x-python"></script>', { format: 'buffer' }],
    ['python empty format', '<script id="1" type="text/x-python" format=""></script>', { format: 'buffer' }],
    [
      'md drops format and database, keeps output',
      '<script id="1" type="text/markdown" format="json" database="duckdb" output="x"></script>',
      { mode: 'md', output: 'x', format: undefined, database: undefined },
    ],
    ['empty output stays', '<script id="1" output=""></script>', { output: '' }],
    ['decoded output', '<script id="1" output="a&amp;b&quot;&#x41;"></script>', { output: 'a&b"A' }],
    ['sql without database', '<script id="1" type="application/sql"></script>', { database: 'var:db' }],
    ['sql with empty database', '<script id="1" type="application/sql" database=""></script>', { database: '' }],
    ['first of duplicate attributes', '<script id="1" output="a" output="b"></script>', { output: 'a' }],
    ['no since', '<script id="1" since="2020-01-01"></script>', { since: undefined }],
  ];
  it.each(cellCases)('reads cells: %s', (_, inner, expected) => {
    const cell = read(inner).cells[0];
    for (const [key, value] of Object.entries(expected)) {
      if (value === undefined) expect(cell).not.toHaveProperty(key);
      else expect(cell).toHaveProperty(key, value);
    }
  });

  const valueCases: [string, string, string][] = [
    ['the written block', '\n    a\n\n      b\n  ', 'a\n\n  b'],
    ['eight leading spaces', '\n            x\n  ', '        x'],
    ['tab after the indent', '\n    \tx\n  ', '\tx'],
    ['tab without indent stays', '\n\tx\n  ', '\tx'],
    ['fewer than four spaces stay', '\n  x\n  ', '  x'],
    ['whitespace-only middle line', '\n    a\n     \n    b\n  ', 'a\n \nb'],
    ['no block layout', 'x', 'x'],
    ['CR LF in the file', '\r\n    a\r\n    b\r\n  ', 'a\nb'],
    ['lone CR in the file', '\r    a\r    b\r  ', 'a\nb'],
    ['only the outer blank lines go', '\n\n\n    a\n\n\n  ', '\n\na\n\n'],
    ['empty block', '\n\n  ', ''],
    ['no content', '', ''],
    ['character references stay', '\n    &amp;&lt;\n  ', '&amp;&lt;'],
    ['escaped end tag', '\n    <\\/script> <\\\\/SCRIPT\t\n  ', '</script> <\\/SCRIPT\t'],
    ['escaped end tag with solidus', '\n    <\\/script/\n  ', '</script/'],
    ['escaped comment start', '\n    <\\!-- <\\\\!--\n  ', '<!-- <\\!--'],
    ['other backslashes stay', '\n    <\\/scripts> <\\!- \\/script>\n  ', '<\\/scripts> <\\!- \\/script>'],
  ];
  it.each(valueCases)('reads values: %s', (_, content, value) => {
    expect(read(`<script id="1">${content}</script>`).cells[0].value).toBe(value);
  });

  // Our writer also escapes "</script/", "<!--" and an end tag at the value's end, which
  // the format's rule leaves alone. A file of another writer that follows the format may
  // hold "<\\/script/" or "<\\!--" as text; our writer writes the values "</script/" and
  // "<!--" as those very bytes, and the format leaves no room for a mark of the writer.
  // One thing tells them apart: our writer never leaves a "<!--" in a script.
  it('reads a file of another writer by the format\'s rule alone once a script holds "<!--"', () => {
    const file = (first: string) => `<notebook><script id="1">\n    ${first}\n  </script><script id="2">\n    <\\/script/ <\\!-- <\\/script>\n  </script></notebook>`;
    expect(read(file('<!-- a comment -->')).cells.map((c) => c.value)).toEqual(['<!-- a comment -->', '<\\/script/ <\\!-- </script>']);
    // Without it the file may be ours, and is read as our writer meant it.
    expect(read(file('plain')).cells.map((c) => c.value)).toEqual(['plain', '</script/ <!-- </script>']);
    // Our own files never hold the sign, so they always read back as written.
    const ours = normalizeNotebook({ cells: [{ id: 1, value: '<!-- x --> </script/ <\\!--' }] });
    expect(serializeNotebook(ours)).not.toContain('<!--');
    expect(deserializeNotebook(serializeNotebook(ours))).toStrictEqual(ours);
  });

  it('ends a script where HTML ends it', () => {
    // An unescaped end tag ends the element; the rest is markup of the notebook.
    expect(read('<script id="1">a</script/>b</script>').cells.map((c) => c.value)).toEqual(['a']);
    expect(read('<script id="1">a</script >b').cells.map((c) => c.value)).toEqual(['a']);
  });

  const notebookCases: [string, string, object][] = [
    ['read-only with any value', '<!doctype html><notebook readonly="false"></notebook>', { readOnly: true, theme: 'air' }],
    ['upper-case read-only', '<NOTEBOOK READONLY></NOTEBOOK>', { readOnly: true }],
    ['empty theme stays', '<notebook theme=""></notebook>', { theme: '', readOnly: false }],
    ['decoded theme', '<notebook theme="a&amp;b"></notebook>', { theme: 'a&b' }],
    ['missing theme', '<notebook></notebook>', { theme: 'air' }],
    ['title in the head', '<html><head><title>Head</title></head><body><notebook></notebook>', { title: 'Head' }],
    ['decoded, untrimmed title', '<notebook><title>  A &amp; B  </title></notebook>', { title: '  A & B  ' }],
    ['first title wins', '<notebook><title>one</title><title>two</title></notebook>', { title: 'one' }],
    ['title after the notebook', '<notebook></notebook><title>late</title>', { title: 'late' }],
    ['empty title', '<notebook><title></title></notebook>', { title: '' }],
    ['no title', '<notebook></notebook>', { title: 'Untitled' }],
    ['first notebook supplies theme', '<notebook theme="a"></notebook><notebook theme="b" readonly></notebook>', { theme: 'a', readOnly: false }],
  ];
  it.each(notebookCases)('reads the notebook: %s', (_, text, expected) => {
    expect(deserializeNotebook(text)).toMatchObject(expected);
  });

  // Whether a file is a notebook at all decides its autosave, and is read in the same parse.
  const holdsCases: [string, string, boolean][] = [
    ['a notebook', '<!doctype html><notebook><script id="1">1</script></notebook>', true],
    ['an empty notebook element', '<notebook></notebook>', true],
    ['a notebook nested in other HTML', '<html><body><div><notebook theme="x"></notebook></div></body></html>', true],
    ['other HTML with scripts', '<html><body><script>1</script><title>t</title></body></html>', false],
    ['a notebook only inside a template', '<template><notebook></notebook></template>', false],
    ['plain text', 'just some text', false],
  ];
  it.each(holdsCases)('tells a notebook file from other text: %s', (_, text, holds) => {
    const read = readNotebookFile(text);
    expect(read.holdsNotebook).toBe(holds);
    expect(read.notebook).toStrictEqual(deserializeNotebook(text));
  });

  it('reads cells only from inside notebook elements, in document order', () => {
    const text =
      '<script id="1">before</script><notebook><script id="2">a</script><div><p><script id="3">nested</script></p></div>' +
      '<template><script id="4">inert</script></template></notebook><script id="5">after</script>' +
      '<notebook><script id="6">second</script></notebook>';
    expect(deserializeNotebook(text).cells.map((c) => `${c.id} ${c.value}`)).toEqual(['2 a', '3 nested', '6 second']);
  });

  it('reads a hand-written file', () => {
    expect(deserializeNotebook(fixture('hand-written.html'))).toStrictEqual({
      cells: [
        { id: 3, value: '  select 1', mode: 'sql', pinned: true, hidden: false, database: '' },
        { id: 4, value: '\tprint(1)', mode: 'python', pinned: false, hidden: false, output: 'df&x', format: 'buffer' },
        { id: 5, value: '', mode: 'r', pinned: false, hidden: true, format: 'png' },
      ],
      title: ' Sales & costs\u00a0',
      theme: 'deep-space',
      readOnly: true,
    });
  });

  it('reads what it wrote for the example', () => {
    const example = normalizeNotebook({ cells: [{ id: 1, mode: 'md', value: '# Untitled' }] });
    expect(deserializeNotebook(fixture('example.html'))).toStrictEqual(example);
  });

  const empty = { cells: [], title: 'Untitled', theme: 'air', readOnly: false };
  const notNotebooks: [string, string][] = [
    ['empty text', ''],
    ['plain text', 'hello'],
    ['other HTML', '<!doctype html><html><body><script id="1">x</script><div notebook theme="x">y</div></body></html>'],
    ['a notebook in a comment', '<!-- <notebook theme="x"><script id="1"></script></notebook> -->'],
    ['a notebook as text of a script', '<script><notebook theme="x"></notebook></script>'],
    ['JSON', '{"cells":[{"id":1}],"title":"x"}'],
    ['a byte-order mark and NULs', '\ufeff\0\0<\0notebook>'],
  ];
  it.each(notNotebooks)('reads %s as the empty notebook', (_, text) => {
    expect(deserializeNotebook(text)).toStrictEqual(empty);
  });

  it('reads 1 MB of random text as the empty notebook', () => {
    const random = seeded(7);
    // No "n" or "t", so no notebook or title element can appear by chance.
    const alphabet = '<>/!-&#;="\' \t\r\n\0\\scripabdef0123456789\u00a0\ufffd\ud800é中';
    let text = '';
    while (text.length < 1 << 20) text += alphabet[Math.floor(random() * alphabet.length)];
    expect(deserializeNotebook(text)).toStrictEqual(empty);
  });

  // Above the notebook element html, body and the divs: depth 499 is the deepest read as a notebook.
  it.each([
    [496, true],
    [497, false],
    [5000, false],
  ])('reads a notebook under %i divs as a notebook: %s', (divs, holds) => {
    const text = `${'<div>'.repeat(divs)}<notebook><script id="1">deep</script></notebook>`;
    const read = readNotebookFile(text);
    expect(read.holdsNotebook).toBe(holds);
    expect(read.notebook.cells.map((c) => c.value)).toEqual(['deep']);
  });

  it('reads deeply nested markup', () => {
    const depth = 20_000;
    const text = `<notebook>${'<div>'.repeat(depth)}<script id="1">deep</script>${'</div>'.repeat(depth)}</notebook>`;
    expect(deserializeNotebook(text).cells.map((c) => c.value)).toEqual(['deep']);
  });
});

describe('values that would break the file', () => {
  const values: [string, string][] = [
    ['a comment start and a script tag in JS', 'x = "<!--<script>"'],
    ['the same in Markdown prose', 'use <!-- to start and <script> for code'],
    ['a comment start and a script tag with a solidus', '<!-- <script/'],
    ['an end tag at the very end', '</script'],
    ['text and an end tag at the end', 'x </script'],
    ['an end tag with a solidus', '</script/>'],
  ];
  it.each(values)('keeps %s and every later cell', (_, value) => {
    const notebook = normalizeNotebook({
      cells: [{ id: 1, value: 'before' }, { id: 2, mode: 'md', value }, { id: 3, value: 'after' }, { id: 4, value: '</script>' }],
    });
    expect(deserializeNotebook(serializeNotebook(notebook))).toStrictEqual(notebook);
  });
});

describe('round trip', () => {
  // The dangerous pieces a value is built from, plus ordinary text between them.
  const pieces = [
    '</script', '</SCRIPT\t', '<\\/script>', '<!--', '-->', '<script>', '\r', '\r\n', '\n', '\t', '\u00a0',
    '        ', '\\', '&amp;', '>', '/', '<', '!', ' ', 'x', 'let a = 1;', '\u2028', '\ufeff',
  ];
  const modes = [...cellModes, 'other'];

  // What reading gives back: blank lines lose their white space and every line break is LF.
  const expectedValue = (value: string) =>
    value
      .split(/\r\n|\r|\n/)
      .map((line) => (/^\s*$/.test(line) ? '' : line))
      .join('\n');

  it('gives back every value, seeded', () => {
    const random = seeded(2026);
    const pick = <T,>(list: readonly T[]) => list[Math.floor(random() * list.length)];
    for (let round = 0; round < 400; round++) {
      const cells: CellInit[] = Array.from({ length: 1 + Math.floor(random() * 4) }, (_, i) => ({
        id: i + 1,
        mode: pick(modes),
        value: Array.from({ length: Math.floor(random() * 12) }, () => pick(pieces)).join(''),
        pinned: random() < 0.5,
        hidden: random() < 0.5,
        ...(random() < 0.3 ? { output: pick(['', 'out', 'a&"<b>']) } : {}),
        ...(random() < 0.3 ? { format: pick(['', ...outputFormats]) } : {}),
        ...(random() < 0.3 ? { database: pick(['', 'var:db', 'duck"db']) } : {}),
        ...(random() < 0.2 ? { since: 1000 } : {}),
      }));
      const notebook = normalizeNotebook({ cells, title: pick(['', 'T & <t>', '\u00a0x']), theme: pick(['air', '', '"q"']) });
      const expected = normalizeNotebook({
        ...notebook,
        cells: notebook.cells.map(({ since: _since, ...cell }) => ({
          ...cell,
          mode: cellModes.includes(cell.mode as CellMode) ? cell.mode : 'js',
          value: expectedValue(cell.value),
          ...(cell.output === '' ? { output: undefined } : {}),
          ...(cell.format === '' ? { format: undefined } : {}),
          ...(cell.database === '' ? { database: undefined } : {}),
        })),
      });
      const text = serializeNotebook(notebook);
      expect(text).not.toMatch(/\r/);
      expect(deserializeNotebook(text), text).toStrictEqual(expected);
    }
  });
});

function seeded(seed: number): () => number {
  return () => {
    seed = (seed + 0x6d2b79f5) | 0;
    let t = Math.imul(seed ^ (seed >>> 15), 1 | seed);
    t = (t + Math.imul(t ^ (t >>> 7), 61 | t)) ^ t;
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}
