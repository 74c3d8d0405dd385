// A cell's box over the runtime frame: as tall as the cell's output plus its editor area,
// with the selection outline, the run bar and the editor area. Only the run bar and the
// editor area take pointer input; elsewhere clicks reach the output underneath.
import { memo, useEffect, useRef } from 'react';
import { twMerge } from 'tailwind-merge';
import { CellEditorPane } from './cell-editor-pane.tsx';
import { CellRunBar } from './cell-run-bar.tsx';
import { cellBoxHeight } from '../state/cell-visibility.ts';
import type { NotebookDispatch } from '../state/notebook-action.ts';
import type { EditorCell, EditorNotebook } from '../state/notebook-state.ts';

export interface CellViewProps {
  readonly cell: EditorCell;
  readonly dispatch: NotebookDispatch;
  readonly readOnly: boolean;
  readonly order: EditorNotebook['order'];
}

/**
 * Scrolls the view of cell `id` into sight, as little as it takes; a cell the column does
 * not draw now is scrolled to the place its box would take. Nothing for an unknown cell.
 */
export function revealCell(id: number): void {
  const box = document.querySelector<HTMLElement>(`[data-cell-id="${id}"]`);
  if (box) return box.scrollIntoView({ block: 'nearest' });
  for (const reveal of cellRevealers) if (reveal(id)) return;
}

/** The columns' ways of scrolling to a cell they do not draw; each answers whether it knew the cell. */
export const cellRevealers = new Set<(id: number) => boolean>();

/** One cell; re-renders only when one of its props changes identity. The column keys it by the cell's id. */
export const CellView = memo(function CellView({ cell, dispatch, readOnly, order }: CellViewProps) {
  const box = useRef<HTMLDivElement>(null);
  // The view lives exactly as long as its cell is in the notebook.
  const present = useRef(true);
  useEffect(() => {
    present.current = true;
    return () => {
      present.current = false;
    };
  }, []);

  useEffect(() => {
    if (cell.selectionFocus) box.current?.scrollIntoView({ block: 'nearest' });
  }, [cell.selectionFocus]);

  return (
    <div
      ref={box}
      className="relative group my-[17px] scroll-m-4 [contain:size_layout_style] [content-visibility:auto] [overflow-clip-margin:100vw]"
      style={{ height: cellBoxHeight(cell) }}
      data-cell-id={cell.id}
      onPointerEnter={() => dispatch({ type: 'hover', id: cell.id })}
      onPointerLeave={() => dispatch({ type: 'hover', id: null })}
    >
      <SelectionOutline cell={cell} />
      {!readOnly && <CellRunBar cell={cell} dispatch={dispatch} />}
      <CellEditorPane cell={cell} dispatch={dispatch} readOnly={readOnly} order={order} present={present} />
    </div>
  );
});

/** The cursor's outline, and inside it (or alone) the outline of a selected or assistant cell. */
function SelectionOutline({ cell }: { readonly cell: EditorCell }) {
  const marked = cell.aiFocus || cell.selected;
  const markClass = cell.aiFocus ? 'outline-(--animated-color) animate-ai' : 'outline-blue-400 opacity-40';
  if (cell.selectionFocus) {
    return (
      <div className="absolute inset-0 rounded-md outline-2 outline-blue-500">
        {marked && <div className={twMerge('absolute inset-0 rounded-md outline-2 outline-offset-2', markClass)} />}
      </div>
    );
  }
  return marked ? <div className={twMerge('absolute inset-0 rounded-md outline-2', markClass)} /> : null;
}
