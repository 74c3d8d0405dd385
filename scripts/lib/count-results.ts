// Sums the suites' reports (ctest's JUnit file, Vitest's JSON files "vitest*.json") into
// the last line of scripts/test: "N passed, N failed" (", N skipped" when some were skipped).
import { existsSync, readFileSync, readdirSync } from 'node:fs';
import { join } from 'node:path';

const dir = process.argv[2];
let passed = 0, failed = 0, skipped = 0;

const junit = join(dir, 'ctest.xml');
if (existsSync(junit)) {
  for (const m of readFileSync(junit, 'utf8').matchAll(/<testcase\b[^>]*\bstatus="(\w+)"/g)) {
    if (m[1] === 'run') passed++;
    else if (m[1] === 'fail') failed++;
    else skipped++;
  }
}

for (const name of readdirSync(dir).filter((n) => /^vitest.*\.json$/.test(n)).sort()) {
  const report = JSON.parse(readFileSync(join(dir, name), 'utf8'));
  passed += report.numPassedTests ?? 0;
  failed += report.numFailedTests ?? 0;
  skipped += (report.numPendingTests ?? 0) + (report.numTodoTests ?? 0);
  // A file that failed to load counts once.
  for (const file of report.testResults ?? []) {
    if (file.status === 'failed' && (file.assertionResults ?? []).length === 0) failed++;
  }
}

console.log(`${passed} passed, ${failed} failed` + (skipped ? `, ${skipped} skipped` : ''));
process.exit(failed > 0 ? 1 : 0);
