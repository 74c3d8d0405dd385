// The worker that transpiles a notebook's first cells while the page's thread loads the
// runtime page and the editor. The page sends the cells; the worker answers with their
// runtime forms in the same order, null for a cell it leaves to the page.
import { transpileCell, type Cell } from '@quorvalent/notebook';
import { transpiledForm } from './runtime-sync.ts';

self.onmessage = (event: MessageEvent<readonly Cell[]>) => {
  // The TypeScript compiler loads on the page, for the editor's own use as well. A cell
  // that fails to transpile gets a form that throws its error when run; should the worker
  // itself fail, the page transpiles every cell.
  const forms = event.data.map((cell) => (cell.mode === 'ts' ? null : transpiledForm(cell, transpileCell)));
  self.postMessage(forms);
};
