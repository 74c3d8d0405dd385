// Reads a generated notebook of 50,000 small cells (about 3 MB, as big notebooks come)
// and transpiles every cell, as opening it in the editor does; compares the read with
// parse5's bare parse of the same text and the transpile with acorn's bare parse of the
// JavaScript each cell is built around. Timed in turn, with a garbage collection before
// each run, and the medians compared.
// Run: node --expose-gc bench/notebook-scale.ts
import * as acorn from 'acorn';
import { parse } from 'parse5';
import { medians } from './medians.ts';
import '../scripts/lib/settings-hook.ts';

const { deserializeNotebook, serializeNotebook } = await import('../notebook/src/file-format.ts');
const { normalizeNotebook } = await import('../notebook/src/notebook.ts');
const { transpileCell } = await import('../notebook/src/transpile-cell.ts');

const cellCount = 50_000;
const runs = 7;

// Each cell with the JavaScript it is built around (for a template cell, its substitutions).
function generate() {
  const cells: { id: number; mode: string; value: string }[] = [];
  const cores: string[] = [];
  for (let id = 1; id <= cellCount; id++) {
    switch (id % 10) {
      case 0: case 1: case 2: case 3:
        cells.push({ id, mode: 'md', value: `## Note ${id}\n\nSome *text* about \${count} and a [link](https://example.com/${id}).` });
        cores.push('count');
        break;
      case 7:
        cells.push({ id, mode: 'html', value: `<b>\${v${id - 9}}</b> in <i>bold</i>` });
        cores.push(`v${id - 9}`);
        break;
      case 8:
        cells.push({ id, mode: 'qvjs', value: `v${id} = ${id} * scale` });
        cores.push(`${id} * scale`);
        break;
      case 9:
        cells.push({ id, mode: 'js', value: `const w${id} = v${id - 1} + 1;` });
        cores.push(`const w${id} = v${id - 1} + 1;`);
        break;
      default:
        cells.push({ id, mode: 'js', value: `${id} * 2 + Math.max(a, b)` });
        cores.push(`${id} * 2 + Math.max(a, b)`);
    }
  }
  return { notebook: normalizeNotebook({ title: 'Big', cells }), cores };
}

const { notebook, cores } = generate();
const text = serializeNotebook(notebook);
const acornParse = (source: string) => acorn.parse(source, { ecmaVersion: 'latest', sourceType: 'module' });
const { bareRead, read, bareParse, transpile } = medians({
  bareRead: () => parse(text, { scriptingEnabled: false }),
  read: () => deserializeNotebook(text),
  bareParse: () => cores.forEach(acornParse),
  transpile: () => notebook.cells.forEach((cell) => transpileCell(cell, { resolveLocalImports: true })),
}, runs);
console.log(`notebook: ${cellCount.toLocaleString('en')} cells, ${(Buffer.byteLength(text) / 1e6).toFixed(2)} MB; median of ${runs} runs`);
console.log(`parse5 parse of the file:        ${bareRead.toFixed(0)} ms`);
console.log(`deserializeNotebook:             ${read.toFixed(0)} ms (${(read / bareRead).toFixed(2)} × parse)`);
console.log(`acorn parse of the cells' cores: ${bareParse.toFixed(0)} ms`);
console.log(`transpileCell of every cell:     ${transpile.toFixed(0)} ms (${(transpile / bareParse).toFixed(1)} × parse, ${Math.round(cellCount / transpile * 1000).toLocaleString('en')} cells/s)`);
