// The worker that transpiles a notebook's first cells while the page's thread loads the
// runtime page and the editor. The page sends the cells; the worker answers with their
// runtime forms in the same order, null for a cell it leaves to the page.
import { transpileCell, type Cell } from '@quorvalent/notebook';
import { transpiledForm } from './runtime-sync.ts';

self.onmessage = (event: MessageEvent<readonly Cell[]>) => {
  const forms = event.data.map((cell) => {
    // The TypeScript compiler loads on the page, for the editor's own use as well.
    if (cell.mode === 'ts') return null;
    try {
      return transpiledForm(cell, transpileCell);
    } catch {
      return null;
    }
  });
  self.postMessage(forms);
};
