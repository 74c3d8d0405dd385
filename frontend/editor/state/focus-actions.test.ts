import { describe, expect, it } from 'vitest';
import type { NotebookAction } from './notebook-action.ts';
import { notebookReducer } from './notebook-actions.ts';
import { isTargetCell, type EditorNotebook } from './notebook-state.ts';
import { cellOf, cursorIds, deepFreeze, editorState, focusedIds, ids, invariantViolations, makeNotebook, selectedIds } from '../testing/notebooks.ts';

const apply = (notebook: EditorNotebook, action: NotebookAction) => notebookReducer(deepFreeze(notebook), action);

// The four states of the focus and selection machine, on cells 1–4.
const fixtures = {
  idle: () => makeNotebook([1, 2, 3, 4], { focusStack: [2] }),
  editing: () => makeNotebook([1, { id: 2, autofocus: 1 }, 3, 4], { focusStack: [1, 2] }),
  selecting: () => makeNotebook([{ id: 1, selected: true }, 2, { id: 3, selected: true, selectionFocus: true }, 4], { focusStack: [2] }),
  picked: () => makeNotebook([1, { id: 2, selected: true }, 3, { id: 4, selected: true }], { focusStack: [1] }),
};
type StateName = keyof typeof fixtures;

/** The machine state of a notebook in words: "idle", "editing 2", "selecting 3 [1,3]", "picked [2,4]". */
function machineState(notebook: EditorNotebook): string {
  const [focused] = focusedIds(notebook);
  const [cursor] = cursorIds(notebook);
  const selected = selectedIds(notebook);
  if (focused !== undefined) return `editing ${focused}`;
  if (cursor !== undefined) return `selecting ${cursor} [${selected}]`;
  return selected.length > 0 ? `picked [${selected}]` : 'idle';
}

const states = new Map();
const table: [NotebookAction, Record<StateName, string>][] = [
  [{ type: 'focus', id: 4 }, { idle: 'editing 4', editing: 'editing 4', selecting: 'editing 4', picked: 'editing 4' }],
  [{ type: 'focus', id: null }, { idle: 'same', editing: 'idle', selecting: 'idle', picked: 'idle' }],
  [{ type: 'focusUp', id: 2 }, { idle: 'editing 1', editing: 'editing 1', selecting: 'editing 1', picked: 'editing 1' }],
  [{ type: 'focusDown', id: 2 }, { idle: 'editing 3', editing: 'editing 3', selecting: 'editing 3', picked: 'editing 3' }],
  [{ type: 'focusUndo' }, { idle: 'editing 2', editing: 'editing 1', selecting: 'editing 2', picked: 'editing 1' }],
  [{ type: 'focusFirst' }, { idle: 'editing 2', editing: 'editing 2', selecting: 'editing 3', picked: 'editing 1' }],
  [{ type: 'focusLast' }, { idle: 'editing 2', editing: 'editing 2', selecting: 'editing 3', picked: 'editing 1' }],
  [{ type: 'focusSelection' }, { idle: 'selecting 2 []', editing: 'editing 2', selecting: 'editing 3', picked: 'selecting 1 [2,4]' }],
  [{ type: 'select', id: 4 }, { idle: 'picked [4]', editing: 'picked [4]', selecting: 'selecting 3 [1,3,4]', picked: 'picked [2]' }],
  [{ type: 'selectAll' }, { idle: 'selecting 2 [1,2,3,4]', editing: 'selecting 2 [1,2,3,4]', selecting: 'selecting 3 [1,2,3,4]', picked: 'selecting 1 [1,2,3,4]' }],
  [{ type: 'selectNone' }, { idle: 'same', editing: 'idle', selecting: 'selecting 3 []', picked: 'idle' }],
  [{ type: 'selectionFocus', id: 4 }, { idle: 'selecting 4 []', editing: 'selecting 4 []', selecting: 'selecting 4 [1,3]', picked: 'selecting 4 [2,4]' }],
  [{ type: 'selectionFocus', id: null }, { idle: 'same', editing: 'idle', selecting: 'idle', picked: 'idle' }],
  [{ type: 'selectionFocusDown', select: false }, { idle: 'selecting 2 []', editing: 'selecting 2 []', selecting: 'selecting 4 [1,3]', picked: 'selecting 1 [2,4]' }],
  [{ type: 'selectionFocusDown', select: true }, { idle: 'selecting 2 []', editing: 'selecting 2 []', selecting: 'selecting 4 [1,3]', picked: 'selecting 1 [2,4]' }],
  [{ type: 'selectionFocusUp', select: true }, { idle: 'selecting 2 []', editing: 'selecting 2 []', selecting: 'selecting 2 [1,3]', picked: 'selecting 1 [2,4]' }],
  [{ type: 'selectionFocusSelect' }, { idle: 'selecting 2 []', editing: 'selecting 2 []', selecting: 'selecting 3 [1]', picked: 'selecting 1 [2,4]' }],
  [{ type: 'selectionRun', states }, { idle: 'same', editing: 'editing 2', selecting: 'selecting 3 [1,3]', picked: 'picked [2,4]' }],
  [{ type: 'selectionHide' }, { idle: 'same', editing: 'editing 2', selecting: 'selecting 3 [1,3]', picked: 'picked [2,4]' }],
  [{ type: 'selectionPin' }, { idle: 'same', editing: 'editing 2', selecting: 'selecting 3 [1,3]', picked: 'picked [2,4]' }],
  [{ type: 'selectionMoveDown' }, { idle: 'same', editing: 'editing 2', selecting: 'selecting 3 [1,3]', picked: 'picked [2,4]' }],
  [{ type: 'selectionMoveUp' }, { idle: 'same', editing: 'editing 2', selecting: 'selecting 3 [1,3]', picked: 'picked [2,4]' }],
  [{ type: 'selectionDuplicateDown', states }, { idle: 'same', editing: 'editing 5', selecting: 'selecting 6 [5,6]', picked: 'picked [5,6]' }],
  [{ type: 'selectionDuplicateUp', states }, { idle: 'same', editing: 'editing 5', selecting: 'selecting 6 [5,6]', picked: 'picked [5,6]' }],
  [{ type: 'selectionRemove' }, { idle: 'same', editing: 'editing 1', selecting: 'selecting 2 []', picked: 'idle' }],
];

describe('the focus and selection state machine', () => {
  const rows = table.flatMap(([action, expected]) => (Object.keys(fixtures) as StateName[]).map((from) => ({ action, from, to: expected[from] })));

  it.each(rows)('$action.type $action.id$action.select from $from → $to', ({ action, from, to }) => {
    const before = fixtures[from]();
    const after = apply(before, action);
    expect(to === 'same' ? (after === before ? 'same' : machineState(after)) : machineState(after)).toBe(to);
    expect(invariantViolations(after)).toEqual([]);
  });

  it('focusFirst and focusLast fall back to the first and last cell, and idle without cells', () => {
    expect(machineState(apply(makeNotebook([1, 2, 3]), { type: 'focusFirst' }))).toBe('editing 1');
    expect(machineState(apply(makeNotebook([1, 2, 3]), { type: 'focusLast' }))).toBe('editing 3');
    const empty = makeNotebook([]);
    expect(apply(empty, { type: 'focusLast' })).toBe(empty);
    expect(apply(makeNotebook([1, 2, 5], { selectionDefaultFocus: 5 }), { type: 'focusFirst' }).cells.map((cell) => cell.autofocus)).toEqual([0, 0, 1]);
  });

  it('focusUp and focusDown change nothing at the ends', () => {
    const notebook = fixtures.editing();
    expect(apply(notebook, { type: 'focusUp', id: 1 })).toBe(notebook);
    expect(apply(notebook, { type: 'focusDown', id: 4 })).toBe(notebook);
  });

  it.each<[StateName, number | null]>([
    ['editing', 4],
    ['idle', 4],
    ['selecting', null],
  ])('select from %s sets selectionDefaultFocus to %s', (from, expected) => {
    expect(apply(fixtures[from](), { type: 'select', id: 4 }).selectionDefaultFocus).toBe(expected);
  });

  it('selectionFocus null and selectNone remember the former cursor', () => {
    expect(apply(fixtures.selecting(), { type: 'selectionFocus', id: null }).selectionDefaultFocus).toBe(3);
    const cleared = apply(apply(fixtures.selecting(), { type: 'selectNone' }), { type: 'selectNone' });
    expect(machineState(cleared)).toBe('idle');
    expect(cleared.selectionDefaultFocus).toBe(3);
    // The next step puts the cursor back where it was, without moving it.
    expect(machineState(apply(cleared, { type: 'selectionFocusDown', select: false }))).toBe('selecting 3 []');
    expect(apply(fixtures.editing(), { type: 'selectNone' }).selectionDefaultFocus).toBeNull();
    expect(apply(fixtures.selecting(), { type: 'focus', id: null }).selectionDefaultFocus).toBeNull();
  });

  it('selectionFocusDown with select at the last cell selects it and stays', () => {
    const atEnd = apply(fixtures.selecting(), { type: 'selectionFocus', id: 4 });
    expect(machineState(apply(atEnd, { type: 'selectionFocusDown', select: true }))).toBe('selecting 4 [1,3,4]');
    expect(apply(atEnd, { type: 'selectionFocusDown', select: false })).toBe(atEnd);
    expect(machineState(apply(fixtures.selecting(), { type: 'selectionFocusUp', select: false }))).toBe('selecting 2 [1,3]');
    expect(machineState(apply(fixtures.selecting(), { type: 'selectionFocusDown', select: true }))).toBe('selecting 4 [1,3]');
  });

  it('selectAll while cell 4 is focused puts the cursor on it and selects everything', () => {
    const focused = makeNotebook([1, 2, 3, { id: 4, autofocus: 2 }]);
    expect(machineState(apply(focused, { type: 'selectAll' }))).toBe('selecting 4 [1,2,3,4]');
  });
});

describe('focusUndo', () => {
  it('walks back through the history, dropping the current focus', () => {
    let notebook = makeNotebook([1, 2, { id: 3, autofocus: 1 }], { focusStack: [1, 2, 3] });
    const steps: [string, number[]][] = [];
    for (let step = 0; step < 3; step++) {
      const next = apply(notebook, { type: 'focusUndo' });
      steps.push([next === notebook ? 'same' : machineState(next), [...next.focusStack]]);
      notebook = next;
    }
    expect(steps).toEqual([['editing 2', [1, 2]], ['editing 1', [1]], ['same', [1]]]);
  });

  it('without a focused cell focuses the top and keeps the history', () => {
    const after = apply(makeNotebook([1, { id: 2, selectionFocus: true }], { focusStack: [1, 2] }), { type: 'focusUndo' });
    expect([machineState(after), after.focusStack]).toEqual(['editing 2', [1, 2]]);
  });
});

describe('block moves', () => {
  const letters = ['A', 'B', 'C', 'D', 'E'];
  const lettered = (targets: string) =>
    makeNotebook(letters.map((letter, index) => ({ id: index + 1, value: letter, selected: targets.includes(letter) })));
  const order = (notebook: EditorNotebook) => notebook.cells.map((cell) => cell.value).join('');

  // Each maximal run of targets trades places with the non-target next to it, unless it touches the edge.
  function reference(targets: string, down: boolean): string {
    const cells = down ? [...letters].reverse() : [...letters];
    const out: string[] = [];
    for (let index = 0; index < cells.length; ) {
      if (!targets.includes(cells[index])) {
        let end = index + 1;
        while (end < cells.length && targets.includes(cells[end])) end++;
        if (end > index + 1) out.push(...cells.slice(index + 1, end), cells[index]);
        else out.push(cells[index]);
        index = end;
      } else {
        out.push(cells[index]);
        index++;
      }
    }
    return (down ? out.reverse() : out).join('');
  }

  it.each<[string, 'selectionMoveDown' | 'selectionMoveUp', string]>([
    ['ABD', 'selectionMoveDown', 'CABED'],
    ['AC', 'selectionMoveUp', 'ACBDE'],
    ['ACE', 'selectionMoveDown', 'BADCE'],
    ['BD', 'selectionMoveUp', 'BADCE'],
    ['ABCDE', 'selectionMoveDown', 'ABCDE'],
    ['DE', 'selectionMoveDown', 'ABCDE'],
    ['AB', 'selectionMoveUp', 'ABCDE'],
    ['E', 'selectionMoveUp', 'ABCED'],
  ])('targets %s, %s → %s', (targets, type, expected) => {
    const before = lettered(targets);
    const after = apply(before, { type });
    expect(order(after)).toBe(expected);
    expect(order(after)).toBe(reference(targets, type === 'selectionMoveDown'));
    if (expected === 'ABCDE') expect(after).toBe(before);
  });

  it('agrees with the reference for every set of targets', () => {
    for (let mask = 0; mask < 32; mask++) {
      const targets = letters.filter((_, index) => mask & (1 << index)).join('');
      for (const down of [true, false]) {
        const after = apply(lettered(targets), { type: down ? 'selectionMoveDown' : 'selectionMoveUp' });
        expect([targets, down, order(after)]).toEqual([targets, down, reference(targets, down)]);
      }
    }
  });

  it('refocuses the focused cell after it moved', () => {
    const after = apply(makeNotebook([1, { id: 2, autofocus: 1 }, 3]), { type: 'selectionMoveDown' });
    expect(ids(after)).toEqual([1, 3, 2]);
    expect(cellOf(after, 2).autofocus).toBe(2);
  });
});

describe('acting on the targets', () => {
  it.each<{ name: string; cells: Parameters<typeof makeNotebook>[0]; ids: number[]; state: string; stack: [number[], number[]] }>([
    { name: 'a focused middle cell passes focus up', cells: [1, { id: 2, autofocus: 1 }, 3], ids: [1, 3], state: 'editing 1', stack: [[1, 2], [1]] },
    { name: 'a focused first cell passes focus down', cells: [{ id: 1, autofocus: 1 }, 2], ids: [2], state: 'editing 2', stack: [[2, 1], [2]] },
    { name: 'the only cell leaves nothing', cells: [{ id: 1, autofocus: 1 }], ids: [], state: 'idle', stack: [[1], []] },
    { name: 'the cursor goes to the nearest remaining cell above', cells: [1, { id: 2, selected: true }, { id: 3, selectionFocus: true }, 4], ids: [1, 4], state: 'selecting 1 []', stack: [[1, 2, 3, 4], [1, 4]] },
    { name: 'the cursor goes below when nothing remains above', cells: [{ id: 1, selectionFocus: true }, { id: 2, selected: true }, 3, 4], ids: [3, 4], state: 'selecting 3 []', stack: [[2, 1, 3], [3]] },
    { name: 'picked becomes idle', cells: [{ id: 1, selected: true }, 2], ids: [2], state: 'idle', stack: [[1, 2], [2]] },
  ])('selectionRemove: $name', ({ cells, ids: expectedIds, state, stack: [before, after] }) => {
    const result = apply(makeNotebook(cells, { focusStack: before }), { type: 'selectionRemove' });
    expect([ids(result), machineState(result), result.focusStack, result.selectionDefaultFocus]).toEqual([expectedIds, state, after, null]);
  });

  it('selectionRemove while idle forgets selectionDefaultFocus', () => {
    expect(apply(makeNotebook([1, 2], { selectionDefaultFocus: 2 }), { type: 'selectionRemove' }).selectionDefaultFocus).toBeNull();
  });

  it('selectionDuplicateDown moves the selection and cursor onto the copies', () => {
    const before = makeNotebook([1, { id: 2, selected: true, value: 'two' }, 3, { id: 5, selected: true, selectionFocus: true, value: 'five', dirty: true }], { maxCellId: 9 });
    const after = apply(before, { type: 'selectionDuplicateDown', states: new Map([[5, editorState('five!  ', 5)]]) });
    expect(ids(after)).toEqual([1, 2, 10, 3, 5, 11]);
    expect(machineState(after)).toBe('selecting 11 [10,11]');
    expect(after.maxCellId).toBe(11);
    expect(cellOf(after, 5)).toMatchObject({ value: 'five!', selected: false, selectionFocus: false, run: 0 });
    expect(cellOf(after, 11)).toMatchObject({ value: 'five!', dirty: false });
    expect(cellOf(after, 11).autoedit?.toString()).toBe('five!');
    expect(cellOf(after, 10)).toMatchObject({ value: 'two' });
    expect(cellOf(after, 10)).not.toHaveProperty('autoedit');
  });

  it('selectionDuplicateUp of a focused cell is duplicateUp', () => {
    const before = makeNotebook([1, { id: 2, autofocus: 1 }]);
    const state = editorState('edited', 2);
    const viaSelection = apply(before, { type: 'selectionDuplicateUp', states: new Map([[2, state]]) });
    expect(viaSelection).toEqual(apply(before, { type: 'duplicateUp', id: 2, state }));
  });

  it('selectionRun commits open editors and runs every target, keeping focus', () => {
    const before = makeNotebook([{ id: 1, selected: true, mode: 'sql', value: 'q' }, { id: 2, selectionFocus: true, value: 'a', dirty: true }, 3]);
    const after = apply(before, { type: 'selectionRun', states: new Map([[2, editorState('b')]]) });
    expect(after.cells.map((cell) => [cell.value, cell.run, cell.since !== undefined])).toEqual([['q', 1, true], ['b', 1, false], ['cell 3', 0, false]]);
    expect(after.cells[2]).toBe(before.cells[2]);
    expect(machineState(after)).toBe('selecting 2 [1]');
  });

  it.each<['selectionHide' | 'selectionPin', 'hidden' | 'pinned']>([
    ['selectionHide', 'hidden'],
    ['selectionPin', 'pinned'],
  ])('%s sets every target to the opposite of all-set', (type, field) => {
    const before = makeNotebook([{ id: 1, selected: true, [field]: true }, { id: 2, selected: true, [field]: false }, { id: 3, [field]: false }]);
    const once = apply(before, { type });
    expect(once.cells.map((cell) => cell[field])).toEqual([true, true, false]);
    expect(once.cells[0]).toBe(before.cells[0]);
    expect(apply(once, { type }).cells.map((cell) => cell[field])).toEqual([false, false, false]);
  });

  it('the targets are the selected cells, the cursor and the focused cell', () => {
    const cells = makeNotebook([{ id: 1, selected: true }, { id: 2, selectionFocus: true }, { id: 3, autofocus: 1 }, 4]).cells;
    expect(cells.map(isTargetCell)).toEqual([true, true, true, false]);
  });
});

describe('errors', () => {
  it.each<NotebookAction>([
    { type: 'focusUp', id: 9 },
    { type: 'focusDown', id: 9 },
    { type: 'select', id: 9 },
    { type: 'focus', id: 9 },
    { type: 'selectionFocus', id: 9 },
  ])('$type names a missing cell', (action) => {
    expect(() => apply(fixtures.idle(), action)).toThrow('cell not found: 9');
  });
});
