import { describe, expect, it } from 'vitest';
import { currentFocusId, focusCell, forgetFocus, refocus, setSelectionFocus } from './focus.ts';
import type { EditorNotebookInit } from './notebook-state.ts';
import { cursorIds, deepFreeze, focusedIds, makeNotebook, selectedIds } from '../testing/notebooks.ts';

const editing = (stack: number[] = [1, 2]) => makeNotebook([{ id: 1 }, { id: 2, autofocus: 3 }, { id: 3 }], { focusStack: stack });
const selecting = () =>
  makeNotebook([{ id: 3, selected: true }, { id: 5, selected: true }, { id: 7, selectionFocus: true }, { id: 8 }], { focusStack: [8] });
const idle = (fields: Omit<EditorNotebookInit, 'cells'> = {}) => makeNotebook([1, 2, 3], fields);

describe('currentFocusId', () => {
  it.each([
    ['the focused cell', editing(), 2],
    ['the cursor', selecting(), 7],
    ['the remembered cell', idle({ selectionDefaultFocus: 2, focusStack: [3] }), 2],
    ['the last focused cell', idle({ focusStack: [1, 3] }), 3],
    ['nothing', idle(), null],
  ])('is %s', (_, notebook, expected) => {
    expect(currentFocusId(notebook)).toBe(expected);
  });
});

describe('focusCell', () => {
  it('focuses a cell, clearing the other focus, and pushes it', () => {
    const before = deepFreeze(editing());
    const after = focusCell(before, 3);
    expect(focusedIds(after)).toEqual([3]);
    expect(after.cells[2].autofocus).toBe(1);
    expect(after.focusStack).toEqual([1, 2, 3]);
    expect(after.cells[0]).toBe(before.cells[0]);
  });

  it('raises the focused cell again without pushing its id twice', () => {
    const after = focusCell(editing([2]), 2);
    expect(after.cells[1].autofocus).toBe(4);
    expect(after.focusStack).toEqual([2]);
  });

  it('pushes the id when the focused cell is not on top (a new window)', () => {
    expect(focusCell(editing([]), 2).focusStack).toEqual([2]);
  });

  it('clears selection and cursor and forgets selectionDefaultFocus', () => {
    const after = focusCell({ ...selecting(), selectionDefaultFocus: 5 }, 8);
    expect([focusedIds(after), cursorIds(after), selectedIds(after)]).toEqual([[8], [], []]);
    expect(after.selectionDefaultFocus).toBeNull();
    expect(after.focusStack).toEqual([8]);
  });

  it('with null clears everything, and changes nothing when there is nothing to clear', () => {
    const cleared = focusCell(selecting(), null);
    expect([focusedIds(cleared), cursorIds(cleared), selectedIds(cleared)]).toEqual([[], [], []]);
    const quiet = idle({ selectionDefaultFocus: 2 });
    expect(focusCell(quiet, null)).toBe(quiet);
  });

  it('names a missing cell', () => {
    expect(() => focusCell(idle(), 9)).toThrow('cell not found: 9');
  });
});

describe('refocus and forgetFocus', () => {
  it('raises the focused cell only', () => {
    const before = editing();
    const after = refocus(before);
    expect(after.cells.map((cell) => cell.autofocus)).toEqual([0, 4, 0]);
    expect(after.cells[0]).toBe(before.cells[0]);
    const still = idle();
    expect(refocus(still)).toBe(still);
  });

  it('drops every occurrence of an id and a remembered cell', () => {
    const notebook = idle({ focusStack: [1, 2, 1, 3], selectionDefaultFocus: 1 });
    expect(forgetFocus(notebook, 1)).toMatchObject({ focusStack: [2, 3], selectionDefaultFocus: null });
    expect(forgetFocus(notebook, 2)).toMatchObject({ focusStack: [1, 1, 3], selectionDefaultFocus: 1 });
    expect(forgetFocus(notebook, 9)).toBe(notebook);
  });
});

describe('setSelectionFocus', () => {
  it('with null while selecting clears the cursor and selection and remembers the cursor', () => {
    const after = setSelectionFocus(selecting(), null);
    expect([focusedIds(after), cursorIds(after), selectedIds(after)]).toEqual([[], [], []]);
    expect(after.selectionDefaultFocus).toBe(7);
  });

  it('with null while editing clears the focus and remembers nothing', () => {
    const after = setSelectionFocus({ ...editing(), selectionDefaultFocus: null }, null);
    expect(focusedIds(after)).toEqual([]);
    expect(after.selectionDefaultFocus).toBeNull();
  });

  it('places the cursor, taking the focus and keeping the selection', () => {
    const fromEditing = setSelectionFocus(editing(), 1);
    expect([focusedIds(fromEditing), cursorIds(fromEditing)]).toEqual([[], [1]]);
    const moved = setSelectionFocus(selecting(), 8);
    expect([cursorIds(moved), selectedIds(moved)]).toEqual([[8], [3, 5]]);
    expect(moved.selectionDefaultFocus).toBeNull();
  });

  it.each<[string, () => ReturnType<typeof idle>, number | null]>([
    ['null while idle', () => idle({ selectionDefaultFocus: 2 }), null],
    ['the cursor cell itself', selecting, 7],
  ])('changes nothing for %s', (_, make, id) => {
    const notebook = make();
    expect(setSelectionFocus(notebook, id)).toBe(notebook);
  });

  it('names a missing cell', () => {
    expect(() => setSelectionFocus(idle(), 4)).toThrow('cell not found: 4');
  });
});
