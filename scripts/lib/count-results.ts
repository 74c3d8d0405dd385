// Sums the suites' reports (ctest's JUnit file, Vitest's JSON file) into the last line
// of scripts/test: "N passed, N failed" (", N skipped" when some were skipped).
import { existsSync, readFileSync } from 'node:fs';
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

const vitest = join(dir, 'vitest.json');
if (existsSync(vitest)) {
  const report = JSON.parse(readFileSync(vitest, 'utf8'));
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
