// Focus and selection-cursor helpers shared by the cell actions and the selection
// actions. While a cell is focused nothing is selected and no cell holds the cursor.
import { cellNotFound, type EditorCell, type EditorNotebook } from './notebook-state.ts';

/** The cell that focus-related commands start from: focused, else cursor, else remembered, else last focused. */
export function currentFocusId(notebook: EditorNotebook): number | null {
  const focused = notebook.cells.find((cell) => cell.autofocus !== 0);
  if (focused !== undefined) return focused.id;
  const cursor = notebook.cells.find((cell) => cell.selectionFocus);
  if (cursor !== undefined) return cursor.id;
  if (notebook.selectionDefaultFocus !== null) return notebook.selectionDefaultFocus;
  return notebook.focusStack.at(-1) ?? null;
}

/** The focused cell, if any. */
export function focusedCell(notebook: EditorNotebook): EditorCell | undefined {
  return notebook.cells.find((cell) => cell.autofocus !== 0);
}

/** The cell holding the selection cursor, if any. */
export function cursorCell(notebook: EditorNotebook): EditorCell | undefined {
  return notebook.cells.find((cell) => cell.selectionFocus);
}

/**
 * Focuses the cell's code editor (again, when it already has the focus), clearing every
 * other focus, the selection and the cursor; null only clears. The id goes on the focus
 * history unless it is on top already.
 */
export function focusCell(notebook: EditorNotebook, id: number | null): EditorNotebook {
  let found = false;
  let changed = false;
  const cells = notebook.cells.map((cell) => {
    if (id !== null && cell.id === id) {
      found = true;
      changed = true;
      return { ...cell, autofocus: cell.autofocus + 1, selected: false, selectionFocus: false };
    }
    if (cell.autofocus !== 0 || cell.selected || cell.selectionFocus) {
      changed = true;
      return { ...cell, autofocus: 0, selected: false, selectionFocus: false };
    }
    return cell;
  });
  if (id !== null && !found) throw cellNotFound(id);
  if (!changed) return notebook;
  const stack = notebook.focusStack;
  const focusStack = id !== null && stack.at(-1) !== id ? [...stack, id] : stack;
  return { ...notebook, cells, focusStack, selectionDefaultFocus: null };
}

/** Makes the focused cell's editor take the keyboard again, after its cell moved. */
export function refocus(notebook: EditorNotebook): EditorNotebook {
  const index = notebook.cells.findIndex((cell) => cell.autofocus !== 0);
  if (index < 0) return notebook;
  const cells = notebook.cells.slice();
  cells[index] = { ...cells[index], autofocus: cells[index].autofocus + 1 };
  return { ...notebook, cells };
}

/** Drops a (removed) cell from the focus history and from `selectionDefaultFocus`. */
export function forgetFocus(notebook: EditorNotebook, id: number): EditorNotebook {
  const inStack = notebook.focusStack.includes(id);
  const inDefault = notebook.selectionDefaultFocus === id;
  if (!inStack && !inDefault) return notebook;
  return {
    ...notebook,
    focusStack: inStack ? notebook.focusStack.filter((entry) => entry !== id) : notebook.focusStack,
    selectionDefaultFocus: inDefault ? null : notebook.selectionDefaultFocus,
  };
}

/**
 * Puts the selection cursor on a cell, taking the focus from every code editor; the
 * selection stays. Null clears the cursor, the focus and the selection, and remembers
 * the former cursor in `selectionDefaultFocus`.
 */
export function setSelectionFocus(notebook: EditorNotebook, id: number | null): EditorNotebook {
  let remembered: number | null = null;
  let found = false;
  let changed = false;
  const cells = notebook.cells.map((cell) => {
    let next = cell;
    if (id !== null && cell.id === id) {
      found = true;
      if (cell.autofocus !== 0 || !cell.selectionFocus) next = { ...cell, autofocus: 0, selectionFocus: true };
    } else if (cell.selectionFocus) {
      next = { ...cell, autofocus: 0, selectionFocus: false };
      if (id === null) remembered = cell.id;
    } else if (cell.autofocus !== 0) {
      next = { ...cell, autofocus: 0 };
    }
    if (id === null && next.selected) next = { ...next, selected: false };
    if (next !== cell) changed = true;
    return next;
  });
  if (id !== null && !found) throw cellNotFound(id);
  if (!changed) return notebook;
  return { ...notebook, cells, selectionDefaultFocus: remembered };
}
