// Transpiled bodies in WebKitGTK, the engine of the program's windows: each body is built
// as the runtime page builds it (an indirect eval of "(body\n)", in script context) in a
// page served over loopback, and called with stub inputs.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { readFileSync } from 'node:fs';
import { createServer, type Server } from 'node:http';
import { resolve } from 'node:path';
import { servePages } from '../../tests/browser.ts';
import { WebKitSession, webkitAvailable } from '../../resources/worker/testing/webkit.ts';
import { normalizeCell } from './notebook.ts';
import { transpileCell } from './transpile-cell.ts';
import { loadTypeScript } from './typescript-cells.ts';

// TypeScript cells compile once the compiler, loaded on first use, is there.
await loadTypeScript();

interface Case {
  /** The cell, in the mode given. */
  readonly value: string;
  readonly mode: string;
  /** A JavaScript expression for the object that holds the inputs by name. */
  readonly env?: string;
  /** Spread the result (a generator) into an array. */
  readonly spread?: boolean;
  readonly expected: unknown;
}

const md = '(strings, ...values) => strings.reduce((text, piece, i) => text + String(values[i - 1]) + piece)';

const cases: Case[] = [
  { value: 'const a = b * 2;', mode: 'js', env: '({b: 3})', expected: { value: { a: 6 } } },
  { value: '{a: 1}', mode: 'js', expected: { value: { a: 1 } } },
  { value: 'viewof s = Inputs.range([0, 1])', mode: 'qvjs', env: '({Inputs: {range: (r) => r}})', expected: { value: [0, 1], name: 'viewof$s' } },
  { value: '{ yield 1; yield 2 }', mode: 'qvjs', spread: true, expected: { value: [1, 2] } },
  { value: 'x = await Promise.resolve(y + 1)', mode: 'qvjs', env: '({y: 1})', expected: { value: 2, name: 'x' } },
  { value: '{ mutable n += 2; return mutable n; }', mode: 'qvjs', env: '({mutable$n: {value: 1}})', expected: { value: 3 } },
  {
    value: "import x, {answer} from './answer-module.js';\nconst twice = answer * 2;",
    mode: 'js',
    expected: { value: { x: 'the default', answer: 42, twice: 84 } },
  },
  { value: "(await import('./answer-module.js')).answer", mode: 'js', expected: { value: 42 } },
  { value: 'new URL(import.meta.resolve("./answer-module.js")).pathname', mode: 'js', expected: { value: '/answer-module.js' } },
  { value: "import {nothing} from './answer-module.js';", mode: 'js', expected: { error: "SyntaxError: export 'nothing' not found" } },
  { value: 'enum E { A, B }\nconst b: E = E.B;', mode: 'ts', expected: { value: { E: { 0: 'A', 1: 'B', A: 0, B: 1 }, b: 1 } } },
  { value: '(n as number) * 2', mode: 'ts', env: '({n: 21})', expected: { value: 42 } },
  { value: '# ${name} \\` `', mode: 'md', env: `({md: ${md}, name: 'Ada'})`, expected: { value: '# Ada \\` `' } },
  { value: '\\`+alert(1)// ${1}', mode: 'html', env: `({html: ${md}})`, expected: { value: '`+alert(1)// 1' } },
  {
    value: 'SELECT ${x}',
    mode: 'sql',
    env: '({db: {sql: async (s, ...v) => [s.join("?"), ...v]}, x: 7, Inputs: {table: (rows) => ({table: rows})}})',
    expected: { value: { table: ['SELECT ?', 7] } },
  },
  {
    value: 'print(`${1}`)\\n\r\n',
    mode: 'python',
    env: '({Interpreter: () => ({run: (source) => Promise.resolve({arrayBuffer: () => source})})})',
    expected: { value: 'print(`${1}`)\\n\r\n' },
  },
];

// Builds and calls every body; answers per case its value (and function name) or its error.
const runCases = `
const [cells] = arguments;
window.results = undefined;
Promise.all(cells.map(async (cell) => {
  try {
    const fn = (0, eval)('(' + cell.body + '\\n)');
    const env = (0, eval)('(' + (cell.env || '{}') + ')');
    let value = fn(...cell.inputs.map((name) => env[name]));
    if (cell.spread) value = [...value];
    value = await value;
    return fn.name ? { value, name: fn.name } : { value };
  } catch (error) {
    return { error: error.name + ': ' + error.message };
  }
})).then((results) => { window.results = results; });`;

describe.skipIf(!webkitAvailable)('transpiled cells in WebKitGTK', () => {
  let server: Server;
  let origin: string;
  let webkit: WebKitSession;
  beforeAll(async () => {
    const module = readFileSync(resolve(import.meta.dirname, 'testing/answer-module.js'));
    server = createServer((request, response) => {
      const isModule = request.url === '/answer-module.js';
      response.writeHead(200, { 'Content-Type': isModule ? 'text/javascript' : 'text/html' });
      response.end(isModule ? module : '<!doctype html><title>cells</title>');
    });
    await new Promise<void>((done) => server.listen(0, '127.0.0.1', done));
    origin = `http://127.0.0.1:${(server.address() as { port: number }).port}`;
    webkit = await WebKitSession.start();
  });
  afterAll(async () => {
    await webkit?.close();
    await new Promise((done) => server?.close(done));
  });

  it('runs every mode’s body', async () => {
    await webkit.navigate(`${origin}/`);
    const cells = cases.map(({ value, mode, env, spread }) => {
      const { body, inputs } = transpileCell(normalizeCell({ id: 1, value, mode }), { resolveLocalImports: true });
      return { body, inputs, env, spread };
    });
    await webkit.run(runCases, cells);
    const results = await webkit.waitFor<unknown[]>('return window.results');
    expect(Object.fromEntries(cases.map((c, i) => [c.value, results[i]]))).toEqual(Object.fromEntries(cases.map((c) => [c.value, c.expected])));
  });

  it('transpiles in a WebKitGTK page, as the editor page does', async () => {
    const pages = await servePages({ root: resolve(import.meta.dirname, 'testing'), optimizeDeps: { entries: ['transpile-page.html'] } });
    try {
      await webkit.navigate(pages.url('transpile-page.html'));
      await webkit.waitFor('return window.transpilerReady === true', 30_000);
      const result = await webkit.run(`
        const cell = window.transpileCell('const b: number = a * 2', 'ts');
        let error = '';
        try { window.transpileCell('let n: = 1', 'ts'); } catch (e) { error = e.name + ': ' + e.message; }
        return { inputs: cell.inputs, outputs: (0, eval)('(' + cell.body + '\\n)')(4), error };`);
      expect(result).toEqual({ inputs: ['a'], outputs: { b: 8 }, error: 'SyntaxError: Type expected. (1:7)' });
    } finally {
      await pages.close();
    }
  });
});
