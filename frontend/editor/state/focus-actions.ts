// The focus and selection actions. A notebook is either idle, editing (one cell
// focused), selecting (one cell holds the selection cursor, any number selected) or
// picked (cells selected, no cursor); these actions move between those states and act
// on the target cells (selected, cursor or focused).
import { applyEditorState } from './cell-text.ts';
import { duplicate, mapCells, remove, runFields } from './cell-actions.ts';
import { currentFocusId, cursorCell, focusCell, focusedCell, refocus, setSelectionFocus } from './focus.ts';
import type { CellEditorStates, NotebookActionOf, NotebookActionType } from './notebook-action.ts';
import { createEditorCell, getCellIndex, isTargetCell, withFields, type EditorCell, type EditorNotebook } from './notebook-state.ts';

type Transition<T extends NotebookActionType> = (notebook: EditorNotebook, action: NotebookActionOf<T>) => EditorNotebook;

// Moving the focus.

const focus: Transition<'focus'> = (notebook, { id }) => focusCell(notebook, id);

const focusUp: Transition<'focusUp'> = (notebook, { id }) => focusNeighbour(notebook, id, -1);
const focusDown: Transition<'focusDown'> = (notebook, { id }) => focusNeighbour(notebook, id, 1);

const focusFirst: Transition<'focusFirst'> = (notebook) =>
  focusCell(notebook, currentFocusId(notebook) ?? notebook.cells[0]?.id ?? null);

const focusLast: Transition<'focusLast'> = (notebook) =>
  focusCell(notebook, currentFocusId(notebook) ?? notebook.cells.at(-1)?.id ?? null);

const focusSelection: Transition<'focusSelection'> = (notebook) => {
  if (focusedCell(notebook) !== undefined) return refocus(notebook);
  const cursor = cursorCell(notebook);
  if (cursor !== undefined) return focusCell(notebook, cursor.id);
  return placeCursor(notebook, 'first');
};

const focusUndo: Transition<'focusUndo'> = (notebook) => {
  const stack = focusedCell(notebook) === undefined ? notebook.focusStack : notebook.focusStack.slice(0, -1);
  const previous = stack.at(-1);
  if (previous === undefined) return notebook;
  return { ...focusCell(notebook, previous), focusStack: stack };
};

// Building the selection.

const select: Transition<'select'> = (notebook, { id }) => {
  getCellIndex(notebook.cells, id);
  const hasCursor = cursorCell(notebook) !== undefined;
  const next = mapCells(notebook, (cell) => {
    const selected = cell.id === id ? !cell.selected : cell.selected;
    return selected === cell.selected && cell.autofocus === 0 ? cell : { ...cell, selected, autofocus: 0 };
  });
  return { ...next, selectionDefaultFocus: hasCursor ? null : id };
};

const selectAll: Transition<'selectAll'> = (notebook) => {
  const placed = cursorCell(notebook) === undefined ? placeCursor(notebook, 'first') : notebook;
  return mapCells(placed, (cell) => (cell.selected && cell.autofocus === 0 ? cell : { ...cell, selected: true, autofocus: 0 }));
};

const selectNone: Transition<'selectNone'> = (notebook) => {
  if (!notebook.cells.some((cell) => cell.selected)) return setSelectionFocus(notebook, null);
  return mapCells(notebook, (cell) => (cell.selected ? { ...cell, selected: false } : cell));
};

const selectionFocus: Transition<'selectionFocus'> = (notebook, { id }) => setSelectionFocus(notebook, id);

const selectionFocusDown: Transition<'selectionFocusDown'> = (notebook, { select: selecting }) =>
  stepCursor(notebook, 1, selecting === true);

const selectionFocusUp: Transition<'selectionFocusUp'> = (notebook, { select: selecting }) =>
  stepCursor(notebook, -1, selecting === true);

const selectionFocusSelect: Transition<'selectionFocusSelect'> = (notebook) => {
  const cursor = cursorCell(notebook);
  if (cursor === undefined) return placeCursor(notebook, 'first');
  return mapCells(notebook, (cell) => (cell === cursor ? { ...cell, selected: !cell.selected } : cell));
};

// Acting on the target cells.

const selectionRun: Transition<'selectionRun'> = (notebook, { states }) =>
  mapCells(notebook, (cell) => {
    if (!isTargetCell(cell)) return cell;
    const state = states.get(cell.id);
    const applied = state === undefined ? cell : applyEditorState(cell, state);
    return withFields(applied, runFields(cell));
  });

function duplicateTargets(notebook: EditorNotebook, states: CellEditorStates, below: boolean): EditorNotebook {
  const focused = focusedCell(notebook);
  if (focused !== undefined) return duplicate(notebook, focused.id, states.get(focused.id), below);
  let nextId = notebook.maxCellId;
  const cells: EditorCell[] = [];
  for (const original of notebook.cells) {
    if (!isTargetCell(original)) {
      cells.push(original);
      continue;
    }
    const state = states.get(original.id);
    const applied = state === undefined ? original : applyEditorState(original, state);
    const copy = createEditorCell({
      id: ++nextId,
      value: applied.value,
      mode: applied.mode,
      pinned: applied.pinned,
      hidden: applied.hidden,
      format: applied.format,
      database: applied.database,
      dirty: applied.dirty,
      autoedit: applied.autoedit ?? state?.doc,
      autoselect: applied.autoselect ?? state?.selection,
      selected: original.selected,
      selectionFocus: original.selectionFocus,
    });
    const cell = { ...applied, selected: false, selectionFocus: false };
    cells.push(...(below ? [cell, copy] : [copy, cell]));
  }
  return nextId === notebook.maxCellId ? notebook : { ...notebook, cells, maxCellId: nextId };
}

const selectionDuplicateDown: Transition<'selectionDuplicateDown'> = (notebook, { states }) => duplicateTargets(notebook, states, true);
const selectionDuplicateUp: Transition<'selectionDuplicateUp'> = (notebook, { states }) => duplicateTargets(notebook, states, false);

const selectionHide: Transition<'selectionHide'> = (notebook) => toggleTargets(notebook, 'hidden');
const selectionPin: Transition<'selectionPin'> = (notebook) => toggleTargets(notebook, 'pinned');

// Every run of adjacent targets moves one place in a single pass of swaps. The focused
// cell's editor is told to take the keyboard again, since its node may have moved.
const selectionMoveDown: Transition<'selectionMoveDown'> = (notebook) => {
  let cells: EditorCell[] | null = null;
  for (let index = notebook.cells.length - 1; index >= 1; index--) {
    const list: readonly EditorCell[] = cells ?? notebook.cells;
    if (isTargetCell(list[index - 1]) && !isTargetCell(list[index])) {
      cells ??= notebook.cells.slice();
      [cells[index - 1], cells[index]] = [cells[index], cells[index - 1]];
    }
  }
  return cells === null ? notebook : refocus({ ...notebook, cells });
};

const selectionMoveUp: Transition<'selectionMoveUp'> = (notebook) => {
  let cells: EditorCell[] | null = null;
  for (let index = 0; index < notebook.cells.length - 1; index++) {
    const list: readonly EditorCell[] = cells ?? notebook.cells;
    if (isTargetCell(list[index + 1]) && !isTargetCell(list[index])) {
      cells ??= notebook.cells.slice();
      [cells[index], cells[index + 1]] = [cells[index + 1], cells[index]];
    }
  }
  return cells === null ? notebook : refocus({ ...notebook, cells });
};

const selectionRemove: Transition<'selectionRemove'> = (notebook) => {
  const focused = focusedCell(notebook);
  if (focused !== undefined) {
    const index = getCellIndex(notebook.cells, focused.id);
    const neighbour = notebook.cells[index - 1] ?? notebook.cells[index + 1];
    return focusCell(remove(notebook, { type: 'remove', id: focused.id }), neighbour?.id ?? null);
  }
  const removed = new Set(notebook.cells.filter(isTargetCell).map((cell) => cell.id));
  if (removed.size === 0) return notebook.selectionDefaultFocus === null ? notebook : { ...notebook, selectionDefaultFocus: null };
  const cursorIndex = notebook.cells.findIndex((cell) => cell.selectionFocus);
  const cells = notebook.cells.filter((cell) => !removed.has(cell.id));
  if (cursorIndex >= 0) {
    const above = notebook.cells.slice(0, cursorIndex).findLast((cell) => !removed.has(cell.id));
    const heir = above ?? notebook.cells.slice(cursorIndex + 1).find((cell) => !removed.has(cell.id));
    if (heir !== undefined) {
      const at = cells.indexOf(heir);
      cells[at] = { ...heir, selectionFocus: true };
    }
  }
  return {
    ...notebook,
    cells,
    focusStack: notebook.focusStack.filter((id) => !removed.has(id)),
    selectionDefaultFocus: null,
  };
};

/** The transitions of this module by action type. */
export const focusActions = {
  focus, focusUp, focusDown, focusFirst, focusLast, focusSelection, focusUndo,
  select, selectAll, selectNone, selectionFocus, selectionFocusDown, selectionFocusUp, selectionFocusSelect,
  selectionRun, selectionDuplicateDown, selectionDuplicateUp, selectionHide, selectionPin,
  selectionMoveDown, selectionMoveUp, selectionRemove,
} satisfies { [T in NotebookActionType]?: Transition<T> };

function focusNeighbour(notebook: EditorNotebook, id: number, offset: 1 | -1): EditorNotebook {
  const neighbour = notebook.cells[getCellIndex(notebook.cells, id) + offset];
  return neighbour === undefined ? notebook : focusCell(notebook, neighbour.id);
}

// Without a cursor, it goes where focus commands start, else to the first or last cell.
function placeCursor(notebook: EditorNotebook, fallback: 'first' | 'last'): EditorNotebook {
  const fallbackCell = fallback === 'first' ? notebook.cells[0] : notebook.cells.at(-1);
  return setSelectionFocus(notebook, currentFocusId(notebook) ?? fallbackCell?.id ?? null);
}

function stepCursor(notebook: EditorNotebook, offset: 1 | -1, selecting: boolean): EditorNotebook {
  const index = notebook.cells.findIndex((cell) => cell.selectionFocus);
  if (index < 0) return placeCursor(notebook, offset > 0 ? 'first' : 'last');
  let result = notebook;
  if (selecting && !notebook.cells[index].selected) {
    result = { ...notebook, cells: notebook.cells.with(index, { ...notebook.cells[index], selected: true }) };
  }
  const next = result.cells[index + offset];
  return next === undefined ? result : setSelectionFocus(result, next.id);
}

function toggleTargets(notebook: EditorNotebook, field: 'hidden' | 'pinned'): EditorNotebook {
  const targets = notebook.cells.filter(isTargetCell);
  if (targets.length === 0) return notebook;
  const value = !targets.every((cell) => cell[field]);
  return mapCells(notebook, (cell) => (isTargetCell(cell) && cell[field] !== value ? { ...cell, [field]: value } : cell));
}
