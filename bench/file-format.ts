// Writes and reads a generated notebook of 10,000 cells (about 5 MB) and compares each
// direction with parse5's bare parse of the same text. The three are timed in turn, with a
// garbage collection before each run, and the medians compared.
// Run: node --expose-gc bench/file-format.ts
import { parse } from 'parse5';
import { deserializeNotebook, serializeNotebook } from '../notebook/src/file-format.ts';
import { cellModes, normalizeNotebook } from '../notebook/src/notebook.ts';
import { medians } from './medians.ts';

const cellCount = 10_000;
const runs = 11;

function generate() {
  let seed = 1;
  const random = () => ((seed = (seed * 1103515245 + 12345) % 2 ** 31) / 2 ** 31);
  const lines = [
    'const total = rows.reduce((sum, row) => sum + row.amount, 0);',
    '  if (value < limit && other > 0) return "</script>";',
    '# A heading with <em>markup</em> &amp; an entity',
    'SELECT name, count(*) FROM sales WHERE region = ${region} GROUP BY 1',
    '',
    '\tindented with a tab, and some trailing text for length',
    'print("<!-- not a comment -->")',
  ];
  const cells = Array.from({ length: cellCount }, (_, i) => {
    const lineCount = 4 + Math.floor(random() * 10);
    const value = Array.from({ length: lineCount }, () => lines[Math.floor(random() * lines.length)]).join('\n');
    return { id: i + 1, mode: cellModes[i % cellModes.length], value, pinned: random() < 0.5, output: random() < 0.2 ? `out${i}` : undefined };
  });
  return normalizeNotebook({ title: 'Benchmark', cells });
}

const notebook = generate();
const text = serializeNotebook(notebook);
const { write, read, bare } = medians({
  bare: () => parse(text, { scriptingEnabled: false }),
  write: () => serializeNotebook(notebook),
  read: () => deserializeNotebook(text),
}, runs);
const mb = (Buffer.byteLength(text) / 1e6).toFixed(2);
console.log(`notebook: ${cellCount} cells, ${mb} MB; median of ${runs} runs`);
console.log(`parse5 parse:        ${bare.toFixed(1)} ms`);
console.log(`serializeNotebook:   ${write.toFixed(1)} ms  (${(write / bare).toFixed(2)} × parse)`);
console.log(`deserializeNotebook: ${read.toFixed(1)} ms  (${(read / bare).toFixed(2)} × parse)`);
