// Transpiles every cell of a generated notebook of 2,000 cells (every mode, a quarter of
// them TypeScript) and compares the time with acorn's bare parse of the JavaScript each
// cell is built around; the JavaScript cells also against a bare parse of their own
// sources. Both are timed in turn, with a garbage collection before each run,
// and the medians compared.
// Run: node --expose-gc bench/transpile.ts
import * as acorn from 'acorn';
import { medians } from './medians.ts';
import '../scripts/lib/settings-hook.ts';
import type { Cell } from '../notebook/src/notebook.ts';

const { transpileCell } = await import('../notebook/src/transpile-cell.ts');
const { normalizeCell } = await import('../notebook/src/notebook.ts');
// Loading the compiler is not part of the figures.
await (await import('../notebook/src/typescript-cells.ts')).loadTypeScript();

const cellCount = 2_000;
const runs = 7;

// Expressions and programs in plain JavaScript: the core of every generated cell.
const expressions = [
  'rows.filter((row) => row.amount > limit).map((row) => ({...row, share: row.amount / total}))',
  'Math.max(...values.map((v) => Math.abs(v - mean)))',
  '`${title}: ${items.length} items, ${items.reduce((s, i) => s + i.price, 0).toFixed(2)} in total`',
];
const programs = [
  'const total = rows.reduce((sum, row) => sum + row.amount, 0);\nconst mean = total / rows.length;',
  'function scale(x) {\n  return (x - domain[0]) / (domain[1] - domain[0]) * width;\n}\nconst ticks = [0, 0.25, 0.5, 0.75, 1].map(scale);',
  "import {csvParse} from 'npm:d3-dsv';\nconst table = csvParse(text).slice(0, 10);",
];
// The same programs with types, for the TypeScript cells.
const typedPrograms = [
  'const total: number = rows.reduce((sum: number, row: Row) => sum + row.amount, 0);\nconst mean = total / (rows.length as number);',
  'function scale(x: number): number {\n  return (x - domain[0]) / (domain[1] - domain[0]) * width;\n}\nconst ticks: number[] = [0, 0.25, 0.5, 0.75, 1].map(scale);',
  "import type {DSVRowArray} from 'npm:d3-dsv';\nimport {csvParse} from 'npm:d3-dsv';\nconst table: DSVRowArray = csvParse(text).slice(0, 10) as DSVRowArray;",
];

function generate(): { cells: Cell[]; cores: string[] } {
  let seed = 1;
  const random = () => (seed = (seed * 1103515245 + 12345) % 2 ** 31) / 2 ** 31;
  const pick = <T>(list: readonly T[]) => list[Math.floor(random() * list.length)];
  const others = ['md', 'html', 'sql', 'tex', 'dot', 'node', 'python', 'r', 'js', 'qvjs'];
  const cells: Cell[] = [];
  const cores: string[] = [];
  for (let id = 1; id <= cellCount; id++) {
    const mode = id % 4 === 0 ? 'ts' : others[id % others.length];
    const expression = pick(expressions);
    const program = Math.floor(random() * programs.length);
    let value: string;
    let core = expression;
    switch (mode) {
      case 'ts':
        value = random() < 0.5 ? `(${expression}) as unknown[]` : typedPrograms[program];
        if (!value.startsWith('(')) core = programs[program];
        break;
      case 'js':
        value = random() < 0.5 ? expression : programs[program];
        core = value;
        break;
      case 'qvjs':
        value = random() < 0.5 ? `cell${id} = ${expression}` : `viewof pick${id} = Inputs.select(${expression})`;
        break;
      case 'md':
        value = `# Report ${id}\n\nThe *total* is ${'${'}${expression}${'}'} \\\` and \\\${not} a substitution.`;
        break;
      case 'html':
        value = `<section class="card">\n  <h2>${'${'}${expression}${'}'}</h2>\n  <p>Escaped \\\` backtick</p>\n</section>`;
        break;
      case 'sql':
        value = `SELECT name, count(*) AS n\nFROM sales\nWHERE amount > ${'${'}${expression}${'}'}\nGROUP BY 1`;
        break;
      case 'tex':
      case 'dot':
        value = mode === 'tex' ? `\\frac{a}{b} + ${'${'}${expression}${'}'}` : `digraph { a -> b; b -> ${'${'}${expression}${'}'} }`;
        break;
      default:
        value = 'import json\nrows = [dict(name=f"{i}", amount=i * 2) for i in range(10)]\nprint(json.dumps(rows))  # `${x}` \\ kept';
        core = '';
    }
    cells.push(normalizeCell({ id, value, mode, output: mode === 'sql' ? `rows${id}` : undefined, format: 'json' }));
    cores.push(core);
  }
  return { cells, cores };
}

const { cells, cores } = generate();
const typescript = cells.filter((cell) => cell.mode === 'ts');
const others = cells.filter((cell) => cell.mode !== 'ts');
const javascript = cells.filter((cell) => cell.mode === 'js');
const parse = (source: string) => acorn.parse(source, { ecmaVersion: 'latest', sourceType: 'module' });
// The notebook holds few JavaScript cells: they are timed over this many rounds, so that
// the two figures are large enough to compare.
const jsRounds = 20;
const eachJs = (run: (cell: Cell) => unknown) => () => {
  for (let round = 0; round < jsRounds; round++) javascript.forEach(run);
};
const { transpile, transpileTs, transpileOthers, bare, transpileJs, bareJs } = medians({
  bare: () => cores.forEach(parse),
  bareJs: eachJs((cell) => parse(cell.value)),
  transpileJs: eachJs((cell) => transpileCell(cell, { resolveLocalImports: true })),
  transpile: () => cells.forEach((cell) => transpileCell(cell, { resolveLocalImports: true })),
  transpileTs: () => typescript.forEach((cell) => transpileCell(cell, { resolveLocalImports: true })),
  transpileOthers: () => others.forEach((cell) => transpileCell(cell, { resolveLocalImports: true })),
}, runs);
const perSecond = (count: number, ms: number) => Math.round((count / ms) * 1000).toLocaleString('en');
console.log(`notebook: ${cellCount} cells, ${typescript.length} of them TypeScript; median of ${runs} runs`);
console.log(`acorn parse of the cells' JavaScript: ${bare.toFixed(1)} ms`);
console.log(`transpileCell, every cell:  ${transpile.toFixed(1)} ms, ${perSecond(cellCount, transpile)} cells/s (${(transpile / bare).toFixed(1)} × parse)`);
console.log(`transpileCell, TypeScript:  ${transpileTs.toFixed(1)} ms, ${perSecond(typescript.length, transpileTs)} cells/s`);
console.log(`transpileCell, the others:  ${transpileOthers.toFixed(1)} ms, ${perSecond(others.length, transpileOthers)} cells/s`);
console.log(`JavaScript cells (${javascript.length}, ${jsRounds} rounds): ${transpileJs.toFixed(1)} ms against a bare parse of the same sources ${bareJs.toFixed(1)} ms: ${(bareJs / transpileJs).toFixed(2)} × the parse's speed`);
