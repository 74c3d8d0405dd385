// The bar at a cell's left: its colour tells the run state, focus and hover; a click
// focuses or blurs the cell, a Command-click (Ctrl-click off the Mac) selects it.
import { useEffect, useRef } from 'react';
import { twMerge } from 'tailwind-merge';
import { cellBoxHeight, isFocused } from '../state/cell-visibility.ts';
import { isMac } from '../keys/key-chords.ts';
import { formatKeys } from '../keys/key-labels.ts';
import type { NotebookDispatch } from '../state/notebook-action.ts';
import type { EditorCell } from '../state/notebook-state.ts';

export interface CellRunBarProps {
  readonly cell: EditorCell;
  readonly dispatch: NotebookDispatch;
}

/** The bar's colour classes: run state first, then focus and hover. */
export function runBarColorClass(cell: EditorCell): string {
  const focused = isFocused(cell);
  const color =
    cell.workerState < 0 ? 'bg-red-500'
    : cell.workerState === 0 ? 'bg-lime-300 animate-run'
    : focused && cell.hover ? 'bg-blue-400'
    : focused ? 'bg-blue-200'
    : cell.hover ? 'bg-gray-300'
    : 'hover:bg-gray-200';
  return twMerge(color, focused ? 'active:bg-blue-600' : 'active:bg-gray-400');
}

/** The run bar's tooltip. */
export function runBarTitle(cell: EditorCell): string {
  // The Mac's Command-click is Ctrl-click elsewhere, where Super belongs to the window manager.
  return (isFocused(cell) ? 'Click to blur ⎋' : 'Click to edit ⏎') + '\n' + formatKeys('Mod') + '-click to ' + (cell.selected ? 'deselect' : 'select');
}

/** The run bar of a cell in an editable notebook. */
export function CellRunBar({ cell, dispatch }: CellRunBarProps) {
  const bar = useRef<HTMLDivElement>(null);
  const workerState = useRef(cell.workerState);

  // Each fulfilled evaluation flashes the bar.
  useEffect(() => {
    if (cell.workerState !== workerState.current && cell.workerState > 0) {
      bar.current?.animate?.([{ backgroundColor: 'var(--color-lime-300)' }, {}], { duration: 250 });
    }
    workerState.current = cell.workerState;
  }, [cell.workerState]);

  return (
    <button
      type="button"
      className={twMerge('absolute top-0 right-[calc(100%-6px)] pl-[50vw] pr-4', 'pointer-events-auto')}
      style={{ height: cellBoxHeight(cell) }}
      title={runBarTitle(cell)}
      onClick={(event) => {
        if (isMac ? event.metaKey : event.ctrlKey) dispatch({ type: 'select', id: cell.id });
        else dispatch({ type: 'focus', id: isFocused(cell) ? null : cell.id });
      }}
    >
      <div ref={bar} className={twMerge('absolute inset-x-auto inset-y-0 w-[3px]', runBarColorClass(cell))} />
    </button>
  );
}
