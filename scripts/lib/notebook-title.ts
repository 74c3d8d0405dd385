// Prints the title the editor gives the notebook in a file (its window's title), read the
// way the editor reads it; "Untitled" for a file that cannot be read or is not UTF-8, which
// the editor opens as an empty notebook.
//   node scripts/lib/notebook-title.ts FILE
import { readFileSync } from 'node:fs';
import { deserializeNotebook } from '../../notebook/src/file-format.ts';

const file = process.argv[2];
if (!file) {
  console.error('usage: node scripts/lib/notebook-title.ts FILE');
  process.exit(2);
}
let text = '';
try {
  text = new TextDecoder('utf-8', { fatal: true }).decode(readFileSync(file));
} catch {
  text = '';
}
console.log(deserializeNotebook(text).title);
