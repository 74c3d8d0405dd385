// A window whose notebook code stopped answering can stop it: the native side then
// opens the page again with the query "stopped", and gives it to every later window on
// the file for as long as the file is unchanged. Such a page runs no cell at open (the
// runtime frame is not started), so a notebook that hangs as it opens can still be
// fixed and saved; a line at the top says so and starts the runs when asked.
import { useCallback, useMemo, useState } from 'react';
import type { EditorCell, EditorNotebook } from '../state/notebook-state.ts';
import { openedAfterStop } from './stopped-page.ts';

/** What the line says while no cell has run. */
export const heldRunsText = "The notebook's code was stopped because it was not responding, so no cell has run.";

/** Its button, which runs every cell as opening the notebook does. */
export const runCellsLabel = 'Run the cells';

/** Whether cells are held, and the function that lets them run. */
export function useHeldRuns(): readonly [held: boolean, release: () => void] {
  const [held, setHeld] = useState(openedAfterStop);
  const release = useCallback(() => setHeld(false), []);
  return [held, release];
}

/**
 * The notebook as a page with held cells shows it: with no runtime page there are no
 * outputs, so every cell shows its code (as a pinned cell does) and can be found and fixed.
 * Only the view changes; the state and the file keep each cell's own `pinned`.
 */
export function useSourcesShown(notebook: EditorNotebook, held: boolean): EditorNotebook {
  // Each cell keeps one shown copy for as long as it is unchanged, so a change of one cell
  // gives one new cell object and the column renders that cell alone, as without held runs.
  const [copies] = useState(() => new WeakMap<EditorCell, EditorCell>());
  return useMemo(() => (held ? { ...notebook, cells: notebook.cells.map((cell) => (cell.pinned ? cell : shownCopy(copies, cell))) } : notebook), [notebook, held, copies]);
}

function shownCopy(copies: WeakMap<EditorCell, EditorCell>, cell: EditorCell): EditorCell {
  let copy = copies.get(cell);
  if (copy === undefined) copies.set(cell, (copy = { ...cell, pinned: true }));
  return copy;
}

/** The line at the top of a page whose cells are held. */
export function HeldRunsLine({ onRun }: { readonly onRun: () => void }) {
  return (
    <div role="status" className="sticky top-0 z-20 flex items-center gap-3 px-4 py-2 text-sm bg-amber-100 text-amber-950 border-b border-amber-300 print:hidden">
      <span className="flex-1">{heldRunsText}</span>
      <button type="button" className="px-2 py-0.5 rounded border border-amber-400 bg-white hover:bg-amber-50" onClick={onRun}>
        {runCellsLabel}
      </button>
    </div>
  );
}
