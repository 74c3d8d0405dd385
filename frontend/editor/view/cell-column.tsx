// The column of cell boxes over the runtime frame, drawn where the window is. Every box's
// place follows from the cells' heights alone (each box as tall as its output plus its
// editor area, the boxes 17 pixels apart), so the column draws the cells near the window
// and every cell that needs its view now, and stands one block of exactly the right
// height in for each run of cells between: what it draws stays where the runtime page
// draws the outputs. For the cells it does not draw it keeps the rules their views would
// apply: a blank cell that is left is removed, an editor that is no longer shown gives its
// height up, and one shown without ever being built holds an estimate of its height.
import { isBlank } from '@quorvalent/notebook';
import { Fragment, useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState, type FocusEvent, type ReactNode } from 'react';
import type { NotebookDispatch } from '../state/notebook-action.ts';
import { findCellIndex, type EditorCell, type EditorNotebook } from '../state/notebook-state.ts';
import { cellBoxHeight, estimatedEditorHeight, isActive, isEditorShown, isFocused } from '../state/cell-visibility.ts';
import { CellView, cellRevealers } from './cell-view.tsx';
import { forgetRemovedEditors } from './editor-memory.ts';
import { InsertButton } from './insert-button.tsx';

export interface CellColumnProps {
  readonly cells: readonly EditorCell[];
  readonly dispatch: NotebookDispatch;
  readonly readOnly: boolean;
  readonly order: EditorNotebook['order'];
}

/** The space between two boxes (their margins collapse into one). */
export const boxGap = 17;

/** The column element "my-[17px] relative z-0 pointer-events-none" with the cells' boxes and insert buttons. */
export function CellColumn({ cells, dispatch, readOnly, order }: CellColumnProps) {
  const column = useRef<HTMLDivElement>(null);
  const places = useMemo(() => placeCells(cells), [cells]);
  const latestPlaces = useRef(places);
  latestPlaces.current = places;
  const [range, setRange] = useState(initialRange);
  // The cell whose box holds the page's keyboard focus (a footer input, a menu trigger)
  // stays drawn, so that scrolling never takes away what the user is typing into.
  const [domFocus, setDomFocus] = useState<number | null>(null);

  // Follow the window: a new range once the window nears the edge of the one drawn.
  useLayoutEffect(() => {
    const element = column.current!;
    const follow = () => {
      const top = -element.getBoundingClientRect().top;
      const height = window.innerHeight;
      setRange((current) => (covers(current, top, height) ? current : around(top, height)));
    };
    follow();
    addEventListener('scroll', follow, { passive: true });
    addEventListener('resize', follow);
    return () => {
      removeEventListener('scroll', follow);
      removeEventListener('resize', follow);
    };
  }, []);

  // Scrolling to a cell not drawn: to the place its box takes, as little as it takes.
  const cellsRef = useRef(cells);
  cellsRef.current = cells;
  useEffect(() => {
    const reveal = (id: number) => {
      const { tops, bottoms } = latestPlaces.current;
      const index = findCellIndex(cellsRef.current, id);
      if (index < 0 || !column.current) return false;
      const origin = column.current.getBoundingClientRect().top;
      scrollNearest(origin + tops[index], origin + bottoms[index]);
      return true;
    };
    cellRevealers.add(reveal);
    return () => void cellRevealers.delete(reveal);
  }, []);

  const drawn = drawnIndexes(cells, places, range, domFocus);

  // Each cell's row is made again only when its cell or its insert button's highlight
  // changed; React passes over the rows it is handed again at once.
  const [rows] = useState(() => new Map<number, Row>());
  const elements: ReactNode[] = [];
  let next = 0;
  for (const index of drawn) {
    if (index > next) elements.push(<Gap key={`gap-${next}`} height={places.bottoms[index - 1] - places.tops[next]} />);
    next = index + 1;
    const cell = cells[index];
    const focus = isFocused(cell) || (index > 0 && isFocused(cells[index - 1]));
    const kept = rows.get(cell.id);
    const row =
      kept && kept.cell === cell && kept.focus === focus && kept.readOnly === readOnly && kept.order === order && kept.dispatch === dispatch
        ? kept
        : {
            cell, focus, readOnly, order, dispatch,
            element: (
              <Fragment key={cell.id}>
                {readOnly ? null : <InsertButton beforeId={cell.id} focus={focus} dispatch={dispatch} />}
                <CellView cell={cell} dispatch={dispatch} readOnly={readOnly} order={order} />
              </Fragment>
            ),
          };
    if (row !== kept) rows.set(cell.id, row);
    elements.push(row.element);
  }
  if (next < cells.length) elements.push(<Gap key={`gap-${next}`} height={places.bottoms[cells.length - 1] - places.tops[next]} />);
  if (rows.size > drawn.length) forgetUndrawn(rows, cells, drawn);

  useUndrawnCellRules(cells, drawn, dispatch, readOnly);

  const onFocus = useCallback((event: FocusEvent) => setDomFocus(cellIdOf(event.target)), []);
  const onBlur = useCallback((event: FocusEvent) => {
    if (cellIdOf(event.relatedTarget) === null) setDomFocus(null);
  }, []);
  const last = cells.at(-1);
  return (
    <div ref={column} className="my-[17px] relative z-0 pointer-events-none" onFocus={onFocus} onBlur={onBlur}>
      {elements}
      {readOnly ? null : <InsertButton focus={last !== undefined && isFocused(last)} dispatch={dispatch} />}
    </div>
  );
}

/** The place of every box, relative to the top of the first: `tops[i]` to `bottoms[i]`. */
interface Places {
  readonly tops: Float64Array;
  readonly bottoms: Float64Array;
}

function placeCells(cells: readonly EditorCell[]): Places {
  const tops = new Float64Array(cells.length);
  const bottoms = new Float64Array(cells.length);
  let top = 0;
  for (let index = 0; index < cells.length; index++) {
    tops[index] = top;
    top += cellBoxHeight(cells[index]);
    bottoms[index] = top;
    top += boxGap;
  }
  return { tops, bottoms };
}

/** A stretch of the page around the window, in pixels from the column's top. */
interface Range {
  readonly top: number;
  readonly bottom: number;
}

// Before the column is measured: the window at the top of the page.
function initialRange(): Range {
  return around(0, typeof window === 'undefined' ? 1000 : window.innerHeight);
}

/** A screen's height drawn above and below the window. */
function around(top: number, height: number): Range {
  return { top: top - height, bottom: top + 2 * height };
}

/** The range still holds half a screen beyond each edge of the window, and is not much bigger than needed. */
function covers(range: Range, top: number, height: number): boolean {
  return range.top <= top - height / 2 && range.bottom >= top + 1.5 * height && range.bottom - range.top <= 4 * height;
}

/** The first and last index of the boxes that meet the range (first > last when none does). */
function nearRange({ tops, bottoms }: Places, range: Range): { first: number; last: number } {
  // The first box whose bottom reaches the range, and the last whose top is within it.
  let low = 0;
  let high = bottoms.length;
  while (low < high) {
    const middle = (low + high) >>> 1;
    if (bottoms[middle] < range.top) low = middle + 1;
    else high = middle;
  }
  const first = low;
  high = tops.length;
  while (low < high) {
    const middle = (low + high) >>> 1;
    if (tops[middle] <= range.bottom) low = middle + 1;
    else high = middle;
  }
  return { first, last: low - 1 };
}

/**
 * The cell views a column draws, as ascending indexes: those near the window, and every
 * cell that needs its view now wherever it is: focused, edited, highlighted by the
 * assistant, holding the selection cursor, hovered, with an edit or selection waiting to
 * be applied, or holding the page's keyboard focus.
 */
function drawnIndexes(cells: readonly EditorCell[], places: Places, range: Range, domFocus: number | null): number[] {
  const { first, last } = nearRange(places, range);
  const drawn: number[] = [];
  for (let index = 0; index < first; index++) if (needsView(cells[index], domFocus)) drawn.push(index);
  for (let index = first; index <= last; index++) drawn.push(index);
  for (let index = Math.max(first, last + 1); index < cells.length; index++) if (needsView(cells[index], domFocus)) drawn.push(index);
  return drawn;
}

function needsView(cell: EditorCell, domFocus: number | null): boolean {
  return isActive(cell) || cell.dirty || cell.hover || cell.autoedit !== undefined || cell.autoselect !== undefined || cell.id === domFocus;
}

/** A run of cells not drawn: one block as tall as their boxes and the gaps between them. */
function Gap({ height }: { readonly height: number }) {
  return <div aria-hidden className="my-[17px] flow-root" style={{ height }} />;
}

function cellIdOf(target: EventTarget | null): number | null {
  const box = target instanceof Element ? target.closest('[data-cell-id]') : null;
  return box ? Number(box.getAttribute('data-cell-id')) : null;
}

/** Scrolls the window as little as it takes to show the stretch from `top` to `bottom` (window coordinates), with the boxes' scroll margin. */
function scrollNearest(top: number, bottom: number): void {
  const margin = 16;
  const above = top - margin;
  const below = bottom + margin - window.innerHeight;
  if (above < 0) window.scrollBy({ top: above });
  else if (below > 0) window.scrollBy({ top: Math.min(above, below) });
}

/**
 * The rules a cell's view applies, for the cells the column did not draw in this commit:
 * their views neither saw the cell's last change nor will. Such a cell is never dirty,
 * focused or otherwise active (those are always drawn), so leaving it removes it when
 * blank; an editor that is no longer shown has no height, and one that is shown without
 * being built has an estimate of it, renewed while the height is still the estimate.
 * Only cells that changed since the last commit are looked at.
 */
function useUndrawnCellRules(cells: readonly EditorCell[], drawn: readonly number[], dispatch: NotebookDispatch, readOnly: boolean): void {
  const seen = useRef<readonly EditorCell[]>([]);
  useEffect(() => {
    const before = seen.current;
    seen.current = cells;
    if (before === cells) return;
    let byId: Map<number, EditorCell> | null = null;
    const previousOf = (cell: EditorCell, index: number): EditorCell | undefined => {
      const same = before[index];
      if (same?.id === cell.id) return same;
      byId ??= new Map(before.map((c) => [c.id, c]));
      return byId.get(cell.id);
    };
    const drawnIds = new Set(drawn.map((index) => cells[index].id));
    for (let index = 0; index < cells.length; index++) {
      const cell = cells[index];
      if (cell === before[index] || drawnIds.has(cell.id)) continue;
      const previous = previousOf(cell, index);
      if (previous === cell) continue;
      const shown = isEditorShown(cell);
      const left = previous === undefined || isActive(previous) !== isActive(cell) || previous.dirty !== cell.dirty || isEditorShown(previous) !== shown;
      if (left && !isActive(cell) && !readOnly && isBlank(cell.value)) {
        dispatch({ type: 'remove', id: cell.id });
        continue;
      }
      if (!shown) {
        if (cell.editorHeight !== undefined) dispatch({ type: 'editorResize', id: cell.id, height: undefined });
        continue;
      }
      const estimate = estimatedEditorHeight(cell);
      const wasEstimate = cell.editorHeight === undefined || (previous !== undefined && cell.editorHeight === estimatedEditorHeight(previous));
      if (wasEstimate && cell.editorHeight !== estimate) dispatch({ type: 'editorResize', id: cell.id, height: estimate });
    }
    if (before.length > 0 && (before.length !== cells.length || byId !== null)) {
      let ids: Set<number> | null = null;
      forgetRemovedEditors(dispatch, (id) => (ids ??= new Set(cells.map((c) => c.id))).has(id));
    }
  });
}

function forgetUndrawn(rows: Map<number, Row>, cells: readonly EditorCell[], drawn: readonly number[]): void {
  const kept = new Set(drawn.map((index) => cells[index].id));
  for (const id of rows.keys()) if (!kept.has(id)) rows.delete(id);
}

/** A cell's row of the column as last made, with what it was made from. */
interface Row {
  readonly cell: EditorCell;
  readonly focus: boolean;
  readonly readOnly: boolean;
  readonly order: EditorNotebook['order'];
  readonly dispatch: NotebookDispatch;
  readonly element: ReactNode;
}
