// The cost of the escapes that the template and interpreter rewrites record, one edit per
// escaped character: transpiles a Python cell of plain text, one of nothing but
// backslashes (one escape each), and a script of Windows paths and regular expressions,
// all of the same size, and prints each as time per MB. The cells are timed in turn,
// with a garbage collection before each run, and the medians compared.
// Run: node --expose-gc bench/source-edits.ts
import { medians } from './medians.ts';
import '../scripts/lib/settings-hook.ts';

const { transpileCell } = await import('../notebook/src/transpile-cell.ts');
const { normalizeCell } = await import('../notebook/src/notebook.ts');

const size = 256 * 1024;
const runs = 9;

const line = String.raw`path = r"C:\Users\me\data\2024\report.csv"; m = re.match(r"^\d+\.\d*\s*(\w+)\\$", path)`;
const texts = {
  plain: 'a'.repeat(size),
  backslashes: '\\'.repeat(size),
  'windows paths': Array.from({ length: Math.ceil(size / (line.length + 1)) }, () => line).join('\n').slice(0, size),
};

const cells = Object.fromEntries(Object.entries(texts).map(([name, value]) => [name, normalizeCell({ id: 1, mode: 'python', value })]));
const times = medians(Object.fromEntries(Object.entries(cells).map(([name, cell]) => [name, () => transpileCell(cell)])), runs);
const perMegabyte = (ms: number) => (ms * (1024 * 1024)) / size;
console.log(`Python cells of ${size / 1024} KiB; median of ${runs} runs`);
for (const [name, ms] of Object.entries(times)) console.log(`${name.padEnd(14)} ${perMegabyte(ms).toFixed(1).padStart(8)} ms/MB`);
console.log(`backslashes / plain: ${(times.backslashes / times.plain).toFixed(2)} ×`);
