// What the notebook toolbar derives from the notebook at every change of it.
import { isTargetCell, type EditorNotebook } from './notebook-state.ts';

/** The toolbar's enabled states and highlights. */
export interface ToolbarState {
  readonly anyTarget: boolean;
  readonly anyCell: boolean;
  /** The target cells' ids, in notebook order. */
  readonly targetIds: readonly number[];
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
  const targets = cells.map(isTargetCell);
  const targetCells = cells.filter((_, index) => targets[index]);
  return {
    anyTarget: targetCells.length > 0,
    anyCell: cells.length > 0,
    targetIds: targetCells.map((cell) => cell.id),
    runHighlighted: targetCells.some((cell) => cell.dirty),
    pinHighlighted: targetCells.length > 0 && targetCells.every((cell) => cell.pinned),
    selectHighlighted: cells.some((cell) => cell.selectionFocus && cell.selected),
    // A block of targets can move when some target has a non-target neighbour on that side.
    canMoveUp: targets.some((target, index) => target && index > 0 && !targets[index - 1]),
    canMoveDown: targets.some((target, index) => target && index < cells.length - 1 && !targets[index + 1]),
  };
}

/** True when the two states show the same toolbar, so that the second can be dropped for the first. */
export function sameToolbarState(a: ToolbarState, b: ToolbarState): boolean {
  return (
    a.anyTarget === b.anyTarget && a.anyCell === b.anyCell && a.runHighlighted === b.runHighlighted &&
    a.pinHighlighted === b.pinHighlighted && a.selectHighlighted === b.selectHighlighted &&
    a.canMoveUp === b.canMoveUp && a.canMoveDown === b.canMoveDown &&
    a.targetIds.length === b.targetIds.length && a.targetIds.every((id, index) => id === b.targetIds[index])
  );
}
