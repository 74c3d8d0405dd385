import { afterAll, describe, expect, it } from 'vitest';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';
import * as acorn from 'acorn';
import { settings } from 'virtual:settings';
import { parseCellCode } from './cell-analysis.ts';
import {
  decodeImportName,
  isLocalSpecifier,
  resolveSpecifier,
  rewriteDynamicImports,
  rewriteFileAttachments,
  rewriteStaticImports,
  isStaticString,
  staticStringValue,
  type TranspileOptions,
} from './module-imports.ts';
import { SourceEdits } from './source-edits.ts';
import { evaluateBody } from './testing/evaluate.ts';
import { transpileCell } from './transpile-cell.ts';

const npm = `${settings.npmCdnOrigin}/npm`;

describe('resolveSpecifier', () => {
  it.each([
    ['npm:d3', `${npm}/d3/+esm`],
    ['npm:d3@7', `${npm}/d3@7/+esm`],
    ['npm:lodash/fp', `${npm}/lodash/fp/+esm`],
    ['npm:lodash/fp.js', `${npm}/lodash/fp.js`],
    ['npm:pkg/a.b_c', `${npm}/pkg/a.b_c`],
    ['npm:pkg/a.b-c', `${npm}/pkg/a.b-c/+esm`],
    ['npm:pkg/dir/', `${npm}/pkg/dir/`],
    ['npm:pkg/x/+esm', `${npm}/pkg/x/+esm`],
    ['npm:@scope/pkg@2/x', `${npm}/@scope/pkg@2/x/+esm`],
    ['npm:@scope/pkg', `${npm}/@scope/pkg/+esm`],
    ['npm:@duckdb/duckdb-wasm', `${npm}/@duckdb/duckdb-wasm@1.29.0/+esm`],
    ['npm:apache-arrow', `${npm}/apache-arrow@17.0.0/+esm`],
    ['npm:apache-arrow@18', `${npm}/apache-arrow@18/+esm`],
    ['npm:mermaid', `${npm}/mermaid/dist/mermaid.esm.min.mjs/+esm`],
    ['npm:echarts@5', `${npm}/echarts@5/dist/echarts.esm.min.js/+esm`],
    ['npm:jquery-ui', `${npm}/jquery-ui/dist/jquery-ui.js/+esm`],
    ['npm:deck.gl', `${npm}/deck.gl/dist.min.js/+esm`],
    ['npm:react-dom', `${npm}/react-dom/client/+esm`],
    ['npm:react-dom@19/server', `${npm}/react-dom@19/server/+esm`],
    ['npm:constructor', `${npm}/constructor/+esm`],
    ['jsr:@std/path', `${settings.jsrCdnOrigin}/jsr/@std/path`],
    ['quorvalent:@owner/notebook', `${settings.notebookModuleOrigin}/@owner/notebook.js?v=4`],
    ['d3', 'd3'],
    ['https://example.com/x.js', 'https://example.com/x.js'],
    ['./util.js', './util.js'],
  ])('%s', (specifier, address) => {
    expect(resolveSpecifier(specifier)).toBe(address);
  });

  it.each([
    ['./a.js', true],
    ['../a.js', true],
    ['/a.js', true],
    ['a.js', false],
    ['.a.js', false],
    ['https://x/a.js', false],
  ])('isLocalSpecifier(%s) is %s', (specifier, local) => {
    expect(isLocalSpecifier(specifier)).toBe(local);
  });
});

describe('staticStringValue and isStaticString', () => {
  it.each([
    ['"a"', 'a'],
    ['""', ''],
    ["'a'", 'a'],
    ['`a${"b"}c`', 'abc'],
    ['`a${`b${"c"}`}`', 'abc'],
    ['"a" + `b` + "c"', 'abc'],
    ['`a${x}`', undefined],
    ['"a" + 1', undefined],
    ['"a" - "b"', undefined],
    ['x', undefined],
    ['f("a")', undefined],
    ['1', undefined],
  ])('%s', (source, value) => {
    const node = acorn.parseExpressionAt(source, 0, { ecmaVersion: 'latest' });
    expect(staticStringValue(node)).toBe(value);
    expect(isStaticString(node)).toBe(value !== undefined);
  });
});

describe('decodeImportName', () => {
  it.each([
    ['viewof$chart', 'viewof chart'],
    ['mutable$count', 'mutable count'],
    ['a$$b', 'a$b'],
    ['a$$$b', 'a$$b'],
    ['$a$', ' a '],
    ['plain', 'plain'],
  ])('%s', (name, decoded) => {
    expect(decodeImportName(name)).toBe(decoded);
  });
});

// The rewritten text of a cell and the inputs after the rewrite.
function rewrite(source: string, options: TranspileOptions = {}, inputs: string[] = []) {
  const { body } = parseCellCode(source);
  const edits = new SourceEdits(source);
  rewriteStaticImports(edits, body, inputs, options);
  rewriteDynamicImports(edits, body, options);
  return { text: edits.toString(), inputs };
}

const check = (name: string) => `  if (!("${name}" in module)) throw new SyntaxError(\`export '${name}' not found\`);`;
const checked = (load: string, ...names: string[]) => [`${load}.then((module) => {`, ...names.map(check), '  return module;', '})'].join('\n');

describe('rewriteStaticImports', () => {
  it.each([
    ['one import', 'import {a} from "npm:x";\na;', `const {a} = await ${checked(`import("${npm}/x/+esm")`, 'a')};\na;`],
    [
      'two imports in one Promise.all, in source order',
      'import {a} from "./a.js";\nimport b from "./b.js";\nb(a);',
      `const [{a}, {default: b}] = await Promise.all([${checked('import("./a.js")', 'a')}, ${checked('import("./b.js")', 'default')}]);\nb(a);`,
    ],
    ['an effect import', 'import "npm:x";', `const {} = await import("${npm}/x/+esm");\n`],
    ['a module namespace has no checks', 'import * as ns from "./m.js";', 'const ns = await import("./m.js");\n'],
    ['default and named', 'import x, {y as z} from "./m.js";', `const {default: x, y: z} = await ${checked('import("./m.js")', 'default', 'y')};\n`],
    [
      'default and namespace bind both names',
      'import x, * as ns from "./m.js";',
      `const [ns, {default: x}] = await Promise.all([import("./m.js"), ${checked('import("./m.js")', 'default')}]);\n`,
    ],
    [
      'a quoted export name',
      'import {"a-b" as c} from "./m.js";',
      'const {"a-b": c} = await import("./m.js").then((module) => {\n  if (!("a-b" in module)) throw new SyntaxError(`export \'a-b\' not found`);\n  return module;\n});\n',
    ],
    [
      'a quoted export name that could end the template',
      'import {"`${x}" as c} from "./m.js";',
      'const {"`${x}": c} = await import("./m.js").then((module) => {\n  if (!("`${x}" in module)) throw new SyntaxError(`export \'\\`$\\{x}\' not found`);\n  return module;\n});\n',
    ],
    [
      'a json attribute is passed on',
      'import data from "./d.json" with {type: "json"};',
      `const {default: data} = await ${checked('import("./d.json", {with: {type: "json"}})', 'default')};\n`,
    ],
    [
      'quorvalent: typed json is a module import',
      'import data from "quorvalent:@u/d" with {"type": "json"};',
      `const {default: data} = await ${checked(`import("${settings.notebookModuleOrigin}/@u/d.js?v=4", {with: {"type": "json"}})`, 'default')};\n`,
    ],
    ['a declaration keeps the rest of its line', 'import "./a.js" // load\nx;', 'const {} = await import("./a.js");\n // load\nx;'],
    ['a declaration followed by spaces', 'import "./a.js";  \nx;', 'const {} = await import("./a.js");\n  \nx;'],
  ])('%s', (_, source, expected) => {
    expect(rewrite(source).text).toBe(expected);
  });

  it('loads local modules against the page with resolveLocalImports', () => {
    expect(rewrite('import "./a.js";', { resolveLocalImports: true }).text).toBe(
      'const {} = await import(new URL("./a.js", document.baseURI));\n',
    );
    expect(rewrite('import "npm:x";', { resolveLocalImports: true }).text).toBe(`const {} = await import("${npm}/x/+esm");\n`);
  });

  it('imports a notebook through the runtime', () => {
    const { text, inputs } = rewrite('import {a, viewof$b as c} from "https://n.example/nb.js" with {type: "quorvalent"};', {}, ['__qvjs_observer', 'x']);
    expect(inputs).toEqual(['__qvjs_observer', 'x', '__qvjs_runtime']);
    expect(text).toBe(
      [
        'const {a, viewof$b: c} = await (import("https://n.example/nb.js").then((_) => {',
        '  const observers = {};',
        '  const module = __qvjs_runtime.module(_.default);',
        '  const main = __qvjs_runtime.module();',
        '  if (!module.defines("a")) throw new SyntaxError(`export \'a\' not found`);',
        '  main.variable(observers.a = __qvjs_observer()).import("a", module);',
        '  if (!module.defines("viewof b")) throw new SyntaxError(`export \'viewof b\' not found`);',
        '  main.variable(observers.viewof$b = __qvjs_observer()).import("viewof b", module);',
        '  return observers;',
        '}));',
        '',
      ].join('\n'),
    );
  });

  it('imports a quorvalent: notebook for effect only', () => {
    expect(rewrite('import "quorvalent:@u/nb";', { resolveLocalImports: true }).text).toBe(
      [
        `const {} = await (import("${settings.notebookModuleOrigin}/@u/nb.js?v=4").then((_) => {`,
        '  const observers = {};',
        '  const module = __qvjs_runtime.module(_.default);',
        '  const main = __qvjs_runtime.module();',
        '  return observers;',
        '}));',
        '',
      ].join('\n'),
    );
  });

  it('refuses a namespace import of a notebook, without a position', () => {
    expect(() => rewrite('import * as nb from "quorvalent:@u/nb";')).toThrow(
      new SyntaxError('quorvalent namespace imports are not supported'),
    );
  });
});

describe('rewriteDynamicImports', () => {
  it.each<[string, string, TranspileOptions, string]>([
    ['a fixed specifier', 'import("npm:d3")', {}, `import("${npm}/d3/+esm")`],
    ['a template with a fixed substitution', 'import(`npm:${"d3"}`)', {}, `import("${npm}/d3/+esm")`],
    ['a template with a variable substitution', 'import(`npm:${name}`)', {}, 'import(`npm:${name}`)'],
    ['two texts joined by +', 'import("npm:" + "d3", {with: {}})', {}, `import("${npm}/d3/+esm", {with: {}})`],
    ['a local specifier without the option', 'import("./a.js")', {}, 'import("./a.js")'],
    ['a local specifier with the option', 'import("./a.js")', { resolveLocalImports: true }, 'import(new URL("./a.js", document.baseURI).href)'],
    ['import.meta.resolve', 'import.meta.resolve("npm:d3")', {}, `"${npm}/d3/+esm"`],
    ['import.meta.resolve of a name', 'import.meta.resolve(x)', {}, 'import.meta.resolve(x)'],
    ['import.meta.url without the option', 'import.meta.url', {}, 'import.meta.url'],
    ['import.meta.url with the option', 'import.meta.url', { resolveLocalImports: true }, 'document.baseURI'],
    ['white space and a comment before the bracket', 'import \n /* c */ ("npm:d3")', {}, `import \n /* c */ ("${npm}/d3/+esm")`],
    ['a line comment before the dot', 'import // c\n.meta.url', { resolveLocalImports: true }, 'document.baseURI'],
  ])('%s', (_, source, options, expected) => {
    expect(rewrite(source, options).text).toBe(expected);
  });

  it('keeps the import line when a rewrite starts at offset 0', () => {
    expect(rewrite('import.meta.url;\nimport "./a.js";', { resolveLocalImports: true }).text).toBe(
      'const {} = await import(new URL("./a.js", document.baseURI));\ndocument.baseURI;\n',
    );
  });
});

describe('rewriteFileAttachments', () => {
  const attach = (source: string, options: TranspileOptions = {}) => {
    const { body } = parseCellCode(source);
    const edits = new SourceEdits(source);
    rewriteFileAttachments(edits, body, options);
    return edits.toString();
  };

  it.each([
    ['FileAttachment("a.csv").csv()', 'FileAttachment(new URL("a.csv", import.meta.url).href).csv()'],
    ['FileAttachment(name, 1)', 'FileAttachment(new URL(name, import.meta.url).href, 1)'],
    ['FileAttachment()', 'FileAttachment()'],
    ['{ const FileAttachment = f; FileAttachment("a") }', '{ const FileAttachment = f; FileAttachment("a") }'],
  ])('%s', (source, expected) => {
    expect(attach(source)).toBe(expected);
  });

  it('resolves against the page where the body cannot read import.meta', () => {
    expect(attach('FileAttachment("a")', { resolveLocalImports: true })).toBe('FileAttachment(new URL("a", document.baseURI).href)');
  });
});

const dataModule = (text: string) => `data:text/javascript,${encodeURIComponent(text)}`;

describe('generated imports, run for real', () => {
  const folder = mkdtempSync(join(tmpdir(), 'imports-'));
  writeFileSync(join(folder, 'a.js'), 'export const a = 1;\nexport default "A";\n');
  afterAll(() => rmSync(folder, { recursive: true, force: true }));

  it('loads the names a cell imports', async () => {
    const cell = transpileCell(`import {a} from "${dataModule('export const a = 1')}";`, 'js');
    expect(await evaluateBody(cell.body)()).toEqual({ a: 1 });
  });

  it('rejects a name the module does not export', async () => {
    const cell = transpileCell(`import {b} from "${dataModule('export const a = 1')}";`, 'js');
    const run = evaluateBody(cell.body)();
    await expect(run).rejects.toThrow(SyntaxError);
    await expect(run).rejects.toThrow("export 'b' not found");
  });

  it('loads local modules, static and dynamic, against document.baseURI', async () => {
    const source = 'import x, {a} from "./a.js";\nconst m = await import("./a.js");\nconst same = m.a === a;';
    const cell = transpileCell(source, 'js', { resolveLocalImports: true });
    const run = evaluateBody(cell.body, { baseURI: pathToFileURL(folder + '/').href });
    expect(await run()).toEqual({ x: 'A', a: 1, m: expect.objectContaining({ a: 1 }), same: true });
  });

  it('imports a notebook through the runtime stubs', async () => {
    const calls: unknown[][] = [];
    const define = () => 'definition';
    const runtime = {
      module(definition?: unknown) {
        calls.push(['module', definition === undefined ? 'main' : definition === define ? 'imported' : definition]);
        return {
          defines: (name: string) => (calls.push(['defines', name]), name !== 'missing'),
          variable: (observer: unknown) => ({ import: (name: string, from: unknown) => calls.push(['import', name, observer, typeof from]) }),
        };
      },
    };
    let observers = 0;
    const observer = () => `observer ${++observers}`;
    const url = dataModule('export default globalThis.__define;');
    (globalThis as { __define?: unknown }).__define = define;
    try {
      const cell = transpileCell(`import {viewof$chart as c, a$$b} from "${url}" with {type: "quorvalent"};`, 'js');
      expect(cell.inputs).toEqual(['__qvjs_runtime', '__qvjs_observer']);
      expect(await evaluateBody(cell.body)(runtime, observer)).toEqual({ c: 'observer 1', a$$b: 'observer 2' });
      expect(calls).toEqual([
        ['module', 'imported'],
        ['module', 'main'],
        ['defines', 'viewof chart'],
        ['import', 'viewof chart', 'observer 1', 'object'],
        ['defines', 'a$b'],
        ['import', 'a$b', 'observer 2', 'object'],
      ]);
      const missing = transpileCell(`import {missing} from "${url}" with {type: "quorvalent"};`, 'js');
      await expect(evaluateBody(missing.body)(runtime, observer)).rejects.toThrow(new SyntaxError("export 'missing' not found"));
    } finally {
      delete (globalThis as { __define?: unknown }).__define;
    }
  });
});
