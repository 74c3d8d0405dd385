// What the notebook toolbar derives from the notebook at every change of it.
import { isTargetCell, type EditorNotebook } from './notebook-state.ts';

/** The toolbar's enabled states and highlights. */
export interface ToolbarState {
  readonly anyTarget: boolean;
  readonly anyCell: boolean;
  /** How many target cells there are (their ids: `targetCellIds`). */
  readonly targetCount: number;
  /** Some target cell holds an uncommitted edit. */
  readonly runHighlighted: boolean;
  /** There is a target and every target is pinned. */
  readonly pinHighlighted: boolean;
  /** The selection cursor's cell is selected. */
  readonly selectHighlighted: boolean;
  readonly canMoveUp: boolean;
  readonly canMoveDown: boolean;
}

/** The toolbar's state for this notebook. */
export function toolbarState(notebook: EditorNotebook): ToolbarState {
  const { cells } = notebook;
  let targetCount = 0;
  let runHighlighted = false;
  let allPinned = true;
  let selectHighlighted = false;
  let canMoveUp = false;
  let canMoveDown = false;
  // One pass: a block of targets can move when some target has a non-target neighbour on that side.
  let previousTarget = false;
  cells.forEach((cell, index) => {
    const target = isTargetCell(cell);
    if (cell.selectionFocus && cell.selected) selectHighlighted = true;
    if (target) {
      targetCount++;
      if (cell.dirty) runHighlighted = true;
      if (!cell.pinned) allPinned = false;
      if (index > 0 && !previousTarget) canMoveUp = true;
    } else if (previousTarget) {
      canMoveDown = true;
    }
    previousTarget = target;
  });
  return {
    anyTarget: targetCount > 0,
    anyCell: cells.length > 0,
    targetCount,
    runHighlighted,
    pinHighlighted: targetCount > 0 && allPinned,
    selectHighlighted,
    canMoveUp,
    canMoveDown,
  };
}

/**
 * True when the two states show the same toolbar, so that the second can be dropped for the
 * first: which cells are the targets is read only when a button acts.
 */
export function sameToolbarState(a: ToolbarState, b: ToolbarState): boolean {
  return (
    a.anyTarget === b.anyTarget && a.anyCell === b.anyCell && a.runHighlighted === b.runHighlighted &&
    a.pinHighlighted === b.pinHighlighted && a.selectHighlighted === b.selectHighlighted &&
    a.canMoveUp === b.canMoveUp && a.canMoveDown === b.canMoveDown &&
    a.targetCount === b.targetCount
  );
}

/** The target cells' ids, in notebook order. */
export function targetCellIds(notebook: EditorNotebook): number[] {
  return notebook.cells.filter(isTargetCell).map((cell) => cell.id);
}
