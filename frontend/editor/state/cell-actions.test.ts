import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { EditorSelection } from '@codemirror/state';
import { defaultDatabase, splitAtSelection } from './cell-actions.ts';
import type { NotebookAction } from './notebook-action.ts';
import { notebookReducer } from './notebook-actions.ts';
import type { EditorCellInit, EditorNotebook, EditorNotebookInit } from './notebook-state.ts';
import { cellOf, deepFreeze, editorState, focusedIds, ids, makeNotebook, rangesOf } from '../testing/notebooks.ts';

const apply = (notebook: EditorNotebook, action: NotebookAction) => notebookReducer(deepFreeze(notebook), action);
const now = new Date('2026-03-04T05:06:07Z');

beforeEach(() => void vi.useFakeTimers({ now }));
afterEach(() => void vi.useRealTimers());

describe('inserting, removing, moving', () => {
  const plain = () => makeNotebook([{ id: 1 }, { id: 2, autofocus: 1 }], { focusStack: [1, 2] });
  const sqlCells = (focusStack: number[]) =>
    makeNotebook([{ id: 1, mode: 'sql', database: 'a.db' }, { id: 2, mode: 'sql', database: 'b.db' }, { id: 3 }], { focusStack });

  it.each<{ name: string; fixture: () => EditorNotebook; action: NotebookAction; ids: number[]; stack: number[]; cell?: object }>([
    { name: 'insertBefore null appends a js cell', fixture: plain, action: { type: 'insertBefore', id: null }, ids: [1, 2, 3], stack: [1, 2, 3], cell: { mode: 'js', pinned: true, value: '' } },
    { name: 'insertAfter null puts the cell first', fixture: plain, action: { type: 'insertAfter', id: null, mode: 'md' }, ids: [3, 1, 2], stack: [1, 2, 3], cell: { mode: 'md', pinned: false } },
    { name: 'insertBefore an id', fixture: plain, action: { type: 'insertBefore', id: 2 }, ids: [1, 3, 2], stack: [1, 2, 3] },
    { name: 'insertAfter an id', fixture: plain, action: { type: 'insertAfter', id: 1 }, ids: [1, 3, 2], stack: [1, 2, 3] },
    { name: 'insertAfterFocus after the focused cell', fixture: () => makeNotebook([{ id: 1, autofocus: 1 }, { id: 2 }]), action: { type: 'insertAfterFocus' }, ids: [1, 3, 2], stack: [3] },
    { name: 'insertBeforeFocus before the remembered cell', fixture: () => makeNotebook([1, 2], { selectionDefaultFocus: 2 }), action: { type: 'insertBeforeFocus' }, ids: [1, 3, 2], stack: [3] },
    { name: 'insertAfterFocus without a target appends', fixture: () => makeNotebook([1, 2]), action: { type: 'insertAfterFocus' }, ids: [1, 2, 3], stack: [3] },
    { name: 'insertBeforeFocus without a target inserts first', fixture: () => makeNotebook([1, 2]), action: { type: 'insertBeforeFocus' }, ids: [3, 1, 2], stack: [3] },
    { name: 'insertAfterFocus into an empty notebook', fixture: () => makeNotebook([], { maxCellId: 7 }), action: { type: 'insertAfterFocus', mode: 'ts' }, ids: [8], stack: [8], cell: { mode: 'ts' } },
    { name: 'an sql cell takes the newest focused database', fixture: () => sqlCells([1, 2]), action: { type: 'insertBefore', id: null, mode: 'sql' }, ids: [1, 2, 3, 4], stack: [1, 2, 4], cell: { database: 'b.db' } },
    { name: 'an sql cell takes the first database without history', fixture: () => sqlCells([]), action: { type: 'insertBefore', id: null, mode: 'sql', database: 'x' }, ids: [1, 2, 3, 4], stack: [4], cell: { database: 'a.db' } },
    { name: 'an sql cell takes duckdb without sql cells', fixture: plain, action: { type: 'insertBeforeFocus', mode: 'sql' }, ids: [1, 3, 2], stack: [1, 2, 3], cell: { database: 'duckdb' } },
    { name: 'an sql cell keeps the var:db of the focused one', fixture: () => makeNotebook([{ id: 1, mode: 'sql' }], { focusStack: [1] }), action: { type: 'insertAfter', id: 1, mode: 'sql' }, ids: [1, 2], stack: [1, 2], cell: { database: 'var:db' } },
    { name: 'a python cell reads json', fixture: plain, action: { type: 'insertBefore', id: null, mode: 'python', format: 'csv' }, ids: [1, 2, 3], stack: [1, 2, 3], cell: { format: 'json', pinned: true } },
  ])('$name', ({ fixture, action, ids: expectedIds, stack, cell }) => {
    const before = fixture();
    const after = apply(before, action);
    const newId = before.maxCellId + 1;
    expect(ids(after)).toEqual(expectedIds);
    expect(focusedIds(after)).toEqual([newId]);
    expect(after.focusStack).toEqual(stack);
    expect(after.maxCellId).toBe(newId);
    expect(after.selectionDefaultFocus).toBeNull();
    if (cell !== undefined) expect(cellOf(after, newId)).toMatchObject(cell);
  });

  it('finds the default database newest first over the focus history', () => {
    expect(defaultDatabase(sqlCells([2, 1]))).toBe('a.db');
    expect(defaultDatabase(sqlCells([1, 3]))).toBe('a.db');
    expect(defaultDatabase(sqlCells([2, 3]))).toBe('b.db');
  });

  it('removes a cell and forgets it, focusing nothing in its place', () => {
    const before = makeNotebook([{ id: 1 }, { id: 2, autofocus: 1 }, { id: 3 }], { focusStack: [2, 1, 2], selectionDefaultFocus: null });
    const after = apply(before, { type: 'remove', id: 2 });
    expect(ids(after)).toEqual([1, 3]);
    expect(focusedIds(after)).toEqual([]);
    expect(after.focusStack).toEqual([1]);
    expect(after.cells[0]).toBe(before.cells[0]);
    expect(apply(before, { type: 'remove', id: 9 })).toBe(before);
    expect(apply(before, { type: 'aiRemove', id: 9 })).toBe(before);
  });

  it.each<[NotebookAction, number[]]>([
    [{ type: 'moveUp', id: 2 }, [2, 1, 3]],
    [{ type: 'moveDown', id: 2 }, [1, 3, 2]],
  ])('%o swaps and refocuses', (action, expected) => {
    const after = apply(makeNotebook([{ id: 1 }, { id: 2, autofocus: 1 }, { id: 3 }]), action);
    expect(ids(after)).toEqual(expected);
    expect(cellOf(after, 2).autofocus).toBe(2);
  });

  it('moves nothing at the ends', () => {
    const before = makeNotebook([1, 2]);
    expect(apply(before, { type: 'moveUp', id: 1 })).toBe(before);
    expect(apply(before, { type: 'moveDown', id: 2 })).toBe(before);
  });
});

describe('duplicating', () => {
  const fixture = () =>
    makeNotebook([1, { id: 4, mode: 'sql', value: 'old', database: 'd.db', output: 'rows', hidden: true, autofocus: 1, dirty: true }], { maxCellId: 6, focusStack: [4] });

  it.each<[string, 'duplicateDown' | 'duplicateUp', number[]]>([
    ['down', 'duplicateDown', [1, 4, 7]],
    ['up', 'duplicateUp', [1, 7, 4]],
  ])('%s: the original commits its editor text without a run; the copy shows it uncommitted', (_, type, expectedIds) => {
    const state = editorState('select 1', 3);
    const after = apply(fixture(), { type, id: 4, state });
    expect(ids(after)).toEqual(expectedIds);
    expect(cellOf(after, 4)).toMatchObject({ value: 'select 1', dirty: false, run: 0, autofocus: 0, output: 'rows' });
    const copy = cellOf(after, 7);
    expect(copy).toMatchObject({ value: '', mode: 'sql', database: 'd.db', hidden: true, pinned: true, autofocus: 1 });
    expect(copy).not.toHaveProperty('output');
    expect(copy.autoedit?.toString()).toBe('select 1');
    expect(rangesOf(copy.autoselect)).toEqual([[3, 3]]);
    expect(after).toMatchObject({ maxCellId: 7, focusStack: [4, 7] });
  });

  it('hands the copy the trimmed text when the editor text had trailing white space', () => {
    const after = apply(fixture(), { type: 'duplicateDown', id: 4, state: editorState('x  ', 3) });
    expect(cellOf(after, 4).value).toBe('x');
    expect(cellOf(after, 7).autoedit?.toString()).toBe('x');
    expect(rangesOf(cellOf(after, 7).autoselect)).toEqual([[1, 1]]);
  });

  it('without a state copies the committed value into the editor of the copy', () => {
    const before = fixture();
    const after = apply(before, { type: 'duplicateUp', id: 1 });
    expect(ids(after)).toEqual([7, 1, 4]);
    expect(cellOf(after, 7).autoedit?.toString()).toBe('cell 1');
    expect(cellOf(after, 1)).toMatchObject({ value: 'cell 1', autofocus: 0 });
    expect(cellOf(after, 4)).toMatchObject({ autofocus: 0, dirty: true });
  });
});

describe('merging', () => {
  const pair = (upper: EditorCellInit, lower: EditorCellInit, focusStack: number[]) => makeNotebook([upper, lower], { focusStack });

  it('mergeDown keeps the longer lower cell, focuses it and forgets the edited one', () => {
    const before = pair({ id: 1, value: 'a', autofocus: 1 }, { id: 2, value: 'bcd', output: 'x' }, [2, 1]);
    const after = apply(before, { type: 'mergeDown', id: 1, state: editorState('a') });
    expect(ids(after)).toEqual([2]);
    expect(after.cells[0]).toMatchObject({ value: 'abcd', dirty: false, output: 'x', autofocus: 1 });
    expect(after.cells[0].autoedit?.toString()).toBe('abcd');
    expect(rangesOf(after.cells[0].autoselect)).toEqual([[1, 1]]);
    expect(after.focusStack).toEqual([2]);
  });

  it('mergeUp keeps the edited cell on a tie, cursor after the upper text, focus unchanged', () => {
    const before = pair({ id: 1, value: 'ab' }, { id: 2, value: 'committed', autofocus: 5 }, [1, 2]);
    const after = apply(before, { type: 'mergeUp', id: 2, state: editorState('xy', 0) });
    expect(ids(after)).toEqual([2]);
    expect(after.cells[0]).toMatchObject({ value: 'abxy', autofocus: 5 });
    expect(rangesOf(after.cells[0].autoselect)).toEqual([[2, 2]]);
    expect(after.focusStack).toEqual([2]);
  });

  it('compares the trimmed editor text with the neighbour', () => {
    const before = pair({ id: 1, value: 'abc' }, { id: 2, value: '', autofocus: 1 }, []);
    // "xy   " trims to "xy", shorter than "abc": the neighbour is kept.
    const after = apply(before, { type: 'mergeUp', id: 2, state: editorState('xy   ', 0) });
    expect(ids(after)).toEqual([1]);
    expect(after.cells[0].value).toBe('abcxy');
    expect(focusedIds(after)).toEqual([1]);
  });

  it('declines without a neighbour or when the neighbour has uncommitted edits', () => {
    const lone = makeNotebook([{ id: 1, autofocus: 1 }]);
    expect(apply(lone, { type: 'mergeDown', id: 1, state: editorState('a') })).toBe(lone);
    const dirtyNeighbour = pair({ id: 1, value: 'a', autofocus: 1 }, { id: 2, value: 'b', dirty: true }, []);
    expect(apply(dirtyNeighbour, { type: 'mergeDown', id: 1, state: editorState('a') })).toBe(dirtyNeighbour);
  });
});

describe('splitting', () => {
  it.each<{ name: string; text: string; selection: number | [number, number][]; up: boolean; pieces: string[] }>([
    { name: 'a cursor in the middle', text: 'abcdef', selection: 2, up: false, pieces: ['ab', 'cdef'] },
    { name: 'a cursor at the end, down', text: 'abc', selection: 3, up: false, pieces: ['abc', ''] },
    { name: 'a cursor at the start, down', text: 'abc', selection: 0, up: false, pieces: ['abc'] },
    { name: 'a cursor at the start, up', text: 'abc', selection: 0, up: true, pieces: ['', 'abc'] },
    { name: 'a cursor at the end, up', text: 'abc', selection: 3, up: true, pieces: ['abc'] },
    { name: 'a selection is dropped', text: 'one two three', selection: [[3, 8]], up: false, pieces: ['one', 'three'] },
    { name: 'several cursors, a blank middle piece dropped', text: 'a  b', selection: [[1, 1], [3, 3]], up: false, pieces: ['a', 'b'] },
    { name: 'a cursor at a line start keeps the line break above', text: 'ab\ncd', selection: 3, up: false, pieces: ['ab\n', 'cd'] },
    { name: 'each piece is trimmed at its line ends', text: 'a  b  \nc', selection: 3, up: false, pieces: ['a', 'b\nc'] },
  ])('splitAtSelection: $name', ({ text, selection, up, pieces }) => {
    expect(splitAtSelection(editorState(text, selection), up)).toEqual(pieces);
  });

  it('splitDown keeps the longer piece in the cell and puts the other above, focus staying', () => {
    const before = makeNotebook([{ id: 1, value: 'abcdef', autofocus: 1, mode: 'python', format: 'csv', output: 'o', hidden: true }], { focusStack: [1], maxCellId: 3 });
    const after = apply(before, { type: 'splitDown', id: 1, state: editorState('abcdef', 2) });
    expect(ids(after)).toEqual([4, 1]);
    expect(cellOf(after, 1)).toMatchObject({ value: 'cdef', autofocus: 1, output: 'o', hidden: true, run: 0 });
    expect(rangesOf(cellOf(after, 1).autoselect)).toEqual([[0, 0]]);
    expect(cellOf(after, 4)).toMatchObject({ value: 'ab', mode: 'python', format: 'csv', hidden: false, autofocus: 0 });
    expect(cellOf(after, 4)).not.toHaveProperty('output');
    expect(rangesOf(cellOf(after, 4).autoselect)).toEqual([[2, 2]]);
    expect(after).toMatchObject({ maxCellId: 4, focusStack: [1] });
  });

  it('splitDown at the end inserts an empty cell below and focuses it', () => {
    const after = apply(makeNotebook([{ id: 1, value: 'abc', autofocus: 1 }], { focusStack: [1] }), { type: 'splitDown', id: 1, state: editorState('abc', 3) });
    expect(ids(after)).toEqual([1, 2]);
    expect(cellOf(after, 1).value).toBe('abc');
    expect(cellOf(after, 2)).toMatchObject({ value: '', autofocus: 1 });
    expect(rangesOf(cellOf(after, 2).autoselect)).toEqual([[0, 0]]);
    expect(after.focusStack).toEqual([1, 2]);
  });

  it('splitUp at the start inserts an empty cell above and focuses it', () => {
    const after = apply(makeNotebook([{ id: 1, value: 'abc', autofocus: 1 }]), { type: 'splitUp', id: 1, state: editorState('abc', 0) });
    expect(ids(after)).toEqual([2, 1]);
    expect(cellOf(after, 1).value).toBe('abc');
    expect(focusedIds(after)).toEqual([2]);
  });

  it('a single piece only takes the trimmed text', () => {
    const before = makeNotebook([{ id: 1, value: 'x', autofocus: 1 }]);
    const after = apply(before, { type: 'splitDown', id: 1, state: editorState('abc  ', 0) });
    expect(ids(after)).toEqual([1]);
    expect(after.cells[0]).toMatchObject({ value: 'abc', autofocus: 1 });
    expect(after.maxCellId).toBe(1);
  });

  it.each<{ name: string; text: string; cursors: number[]; up: boolean; values: string[]; kept: number; focus: number }>([
    // Pieces "ab", "cd", "ef": the starting candidate wins a tie it is part of.
    { name: 'down, all equal: the last piece is kept', text: 'abcdef', cursors: [2, 4], up: false, values: ['ab', 'cd', 'ef'], kept: 2, focus: 2 },
    { name: 'up, all equal: the first piece is kept', text: 'abcdef', cursors: [2, 4], up: true, values: ['ab', 'cd', 'ef'], kept: 0, focus: 0 },
    // Pieces "abc", "def", "g": among other equal pieces the earliest wins.
    { name: 'down, two longest apart from the candidate: the earlier', text: 'abcdefg', cursors: [3, 6], up: false, values: ['abc', 'def', 'g'], kept: 0, focus: 2 },
    // Pieces "a", "bcd", "efg": the later piece does not replace an equal earlier one.
    { name: 'up, the candidate shorter: the earliest longest', text: 'abcdefg', cursors: [1, 4], up: true, values: ['a', 'bcd', 'efg'], kept: 1, focus: 0 },
  ])('tie rule: $name', ({ text, cursors, up, values, kept, focus }) => {
    const before = makeNotebook([{ id: 1, value: text, autofocus: 1 }], { maxCellId: 10 });
    const after = apply(before, { type: up ? 'splitUp' : 'splitDown', id: 1, state: editorState(text, cursors.map((c) => [c, c])) });
    expect(after.cells.map((cell) => cell.value)).toEqual(values);
    expect(after.cells[kept].id).toBe(1);
    expect(ids(after).filter((id) => id !== 1)).toEqual([11, 12]);
    expect(focusedIds(after)).toEqual([after.cells[focus].id]);
    const cursorsAfter = after.cells.map((cell) => rangesOf(cell.autoselect)?.[0][0]);
    const expectedCursors = values.map((value, at) => ((up ? at === 0 : at !== values.length - 1) ? value.length : 0));
    expect(cursorsAfter).toEqual(expectedCursors);
  });
});

describe('commit, dirty and the one-shot fields', () => {
  it.each<{ name: string; cell: EditorCellInit; text: string; value: string; since: Date | undefined; trimmed: boolean }>([
    { name: 'a clean sql cell re-runs with since', cell: { id: 1, mode: 'sql', value: 'q' }, text: 'q', value: 'q', since: now, trimmed: false },
    { name: 'a dirty sql cell runs without since', cell: { id: 1, mode: 'sql', value: 'q', dirty: true }, text: 'q2', value: 'q2', since: undefined, trimmed: false },
    { name: 'a clean js cell has no since', cell: { id: 1, value: 'a' }, text: 'a', value: 'a', since: undefined, trimmed: false },
    { name: 'trimming hands the editor the trimmed text', cell: { id: 1, value: 'a', dirty: true }, text: 'b \n', value: 'b\n', since: undefined, trimmed: true },
  ])('$name', ({ cell, text, value, since, trimmed }) => {
    const before = makeNotebook([{ ...cell, run: 2, workerState: 3, cacheDate: new Date(1), autoedit: editorState('pending').doc, since: new Date(0) }]);
    const after = apply(before, { type: 'commit', id: 1, state: editorState(text, 1) });
    expect(after).not.toBe(before);
    expect(after.cells[0]).toMatchObject({ value, dirty: false, run: 3, workerState: 0 });
    expect(after.cells[0].since).toEqual(since);
    expect(after.cells[0]).not.toHaveProperty('cacheDate');
    expect(after.cells[0].autoedit?.toString()).toBe(trimmed ? value : undefined);
    expect(after.cells[0].autoselect === undefined).toBe(!trimmed);
  });

  it('dirty follows whether the editor text differs from the value', () => {
    const before = makeNotebook([{ id: 1, value: 'a' }]);
    const dirtied = apply(before, { type: 'dirty', id: 1, state: editorState('ab') });
    expect(dirtied.cells[0].dirty).toBe(true);
    expect(apply(dirtied, { type: 'dirty', id: 1, state: editorState('abc') })).toBe(dirtied);
    expect(apply(dirtied, { type: 'dirty', id: 1, state: editorState('a') }).cells[0].dirty).toBe(false);
  });

  it('autoedited and autoselected clear their field once', () => {
    const before = makeNotebook([{ id: 1, autoedit: editorState('x').doc, autoselect: EditorSelection.single(0) }]);
    const edited = apply(before, { type: 'autoedited', id: 1 });
    expect(edited.cells[0]).not.toHaveProperty('autoedit');
    expect(apply(edited, { type: 'autoedited', id: 1 })).toBe(edited);
    const selected = apply(edited, { type: 'autoselected', id: 1 });
    expect(selected.cells[0]).not.toHaveProperty('autoselect');
    expect(apply(selected, { type: 'autoselected', id: 1 })).toBe(selected);
  });
});

describe('mode', () => {
  const blank = editorState('   ');
  const text = editorState('x = 1');
  const base: EditorCellInit = { id: 1, value: 'v', output: 'o', since: new Date(2), cacheDate: new Date(3) };
  const cases: { from: EditorCellInit; to: string; state?: ReturnType<typeof editorState>; expected: Record<string, unknown> }[] = [
    { from: { ...base, mode: 'md' }, to: 'ts', state: blank, expected: { pinned: true, output: undefined, since: undefined } },
    { from: { ...base, mode: 'md' }, to: 'ts', state: text, expected: { pinned: false, value: 'x = 1' } },
    { from: { ...base, mode: 'md' }, to: 'ts', expected: { pinned: false, value: 'v' } },
    { from: { ...base, mode: 'ts' }, to: 'md', state: blank, expected: { pinned: false } },
    { from: { ...base, mode: 'md' }, to: 'sql', expected: { database: 'duckdb', format: undefined, output: 'o', since: new Date(2), cacheDate: new Date(3) } },
    { from: { ...base, mode: 'sql', database: 'k.db' }, to: 'md', expected: { database: undefined, output: undefined, since: undefined, cacheDate: undefined } },
    { from: { ...base, mode: 'sql', database: 'k.db' }, to: 'python', expected: { format: 'json', database: undefined, output: 'o', since: new Date(2), cacheDate: undefined } },
    { from: { ...base, mode: 'python', format: 'csv' }, to: 'sql', expected: { database: 'duckdb', format: undefined } },
    { from: { ...base, mode: 'python', format: 'csv' }, to: 'r', expected: { format: 'csv' } },
    { from: { ...base, mode: 'md' }, to: 'python', state: blank, expected: { format: 'json', pinned: true, value: '' } },
    { from: { ...base, mode: 'python', format: 'csv' }, to: 'ts', expected: { format: undefined, output: undefined } },
  ];

  it.each(cases)('$from.mode → $to with $state.doc', ({ from, to, state, expected }) => {
    const after = apply(makeNotebook([from]), { type: 'mode', id: 1, mode: to, state });
    const cell = after.cells[0];
    expect(cell.mode).toBe(to);
    for (const [field, value] of Object.entries(expected)) expect([field, cell[field as keyof typeof cell]]).toEqual([field, value]);
  });

  it('to the same mode changes nothing, even with a dirty editor', () => {
    const before = makeNotebook([{ id: 1, mode: 'md', dirty: true }]);
    expect(apply(before, { type: 'mode', id: 1, mode: 'md', state: editorState('edited') })).toBe(before);
  });
});

describe('field and notebook actions', () => {
  const before = makeNotebook([{ id: 1, mode: 'sql', output: 'o' }, { id: 2 }], { title: 'T', theme: 'air' });

  it.each<[NotebookAction, (after: EditorNotebook) => unknown, unknown]>([
    [{ type: 'pin', id: 1 }, (after) => after.cells[0].pinned, false],
    [{ type: 'hide', id: 2 }, (after) => after.cells[1].hidden, true],
    [{ type: 'database', id: 1, database: 'x.db' }, (after) => after.cells[0].database, 'x.db'],
    [{ type: 'format', id: 2, format: 'csv' }, (after) => after.cells[1].format, 'csv'],
    [{ type: 'output', id: 1 }, (after) => 'output' in after.cells[0], false],
    [{ type: 'title', title: 'U' }, (after) => after.title, 'U'],
    [{ type: 'theme', theme: 'ink' }, (after) => after.theme, 'ink'],
    [{ type: 'save' }, (after) => after.autosave, true],
    [{ type: 'aiShow' }, (after) => after.aiOpen, true],
    [{ type: 'aiToggle' }, (after) => after.aiOpen, true],
    [{ type: 'hover', id: 2 }, (after) => after.cells.map((cell) => cell.hover), [false, true]],
    [{ type: 'editorResize', id: 2, height: 40 }, (after) => after.cells[1].editorHeight, 40],
  ])('%o', (action, read, expected) => {
    const after = apply(before, action);
    expect(read(after)).toEqual(expected);
    expect(after.cells.filter((cell, at) => cell === before.cells[at]).length).toBeGreaterThanOrEqual(before.cells.length - 1);
  });

  it.each<NotebookAction>([
    { type: 'database', id: 1, database: 'var:db' },
    { type: 'output', id: 1, output: 'o' },
    { type: 'output', id: 2 },
    { type: 'title', title: 'T' },
    { type: 'theme', theme: 'air' },
    { type: 'unsave' },
    { type: 'aiHide' },
    { type: 'hover', id: null },
    { type: 'editorResize', id: 9, height: 1 },
    { type: 'editorResize', id: 1 },
    { type: 'cacheDate', id: 9, date: new Date() },
  ])('%o changes nothing', (action) => {
    expect(apply(before, action)).toBe(before);
  });

  it('hover moves the one flag and null clears it', () => {
    const hovered = apply(before, { type: 'hover', id: 1 });
    const moved = apply(hovered, { type: 'hover', id: 2 });
    expect(moved.cells.map((cell) => cell.hover)).toEqual([false, true]);
    expect(apply(moved, { type: 'hover', id: null }).cells.map((cell) => cell.hover)).toEqual([false, false]);
  });

  it('cacheDate sets the date, and an equal date changes nothing', () => {
    const dated = apply(before, { type: 'cacheDate', id: 2, date: new Date(7) });
    expect(dated.cells[1].cacheDate).toEqual(new Date(7));
    expect(apply(dated, { type: 'cacheDate', id: 2, date: new Date(7) })).toBe(dated);
  });
});

describe('runtime reports', () => {
  it('workerStatus counts fulfilled runs, marks rejected ones and resets on anything else', () => {
    let notebook = makeNotebook([1, 2]);
    const states: number[] = [];
    for (const status of ['fulfilled', 'fulfilled', 'rejected', 'fulfilled', 'pending', 'fulfilled']) {
      notebook = apply(notebook, { type: 'workerStatus', statuses: [[1, status]] });
      states.push(notebook.cells[0].workerState);
    }
    expect(states).toEqual([1, 2, -1, 1, 0, 1]);
  });

  it('applies a batch in order with one copy of the list, skipping unknown ids', () => {
    const before = makeNotebook([1, 2, 3]);
    const toSpliced = vi.spyOn(Array.prototype, 'slice');
    const after = apply(before, { type: 'workerStatus', statuses: [[1, 'fulfilled'], [9, 'fulfilled'], [3, 'rejected'], [1, 'fulfilled']] });
    const copies = toSpliced.mock.contexts.filter((context) => context === before.cells).length;
    toSpliced.mockRestore();
    expect(copies).toBe(1);
    expect(after.cells.map((cell) => cell.workerState)).toEqual([2, 0, -1]);
    expect(after.cells[1]).toBe(before.cells[1]);
  });

  it('workerResize sets heights; equal heights and unknown ids change nothing', () => {
    const before = makeNotebook([1, 2]);
    const after = apply(before, { type: 'workerResize', resizes: [[2, 30], [8, 1]] });
    expect(after.cells.map((cell) => cell.workerHeight)).toEqual([undefined, 30]);
    expect(after.cells[0]).toBe(before.cells[0]);
    expect(apply(after, { type: 'workerResize', resizes: [[2, 30], [8, 5]] })).toBe(after);
    expect(apply(after, { type: 'workerStatus', statuses: [[2, 'running']] })).toBe(after);
  });

  it('finds the reported cells wherever moves, inserts and removals between reports put them', () => {
    let notebook = makeNotebook([1, 2, 3, 4]);
    const steps: NotebookAction[] = [
      { type: 'workerResize', resizes: [[1, 10], [4, 40]] },
      { type: 'hover', id: 2 },
      { type: 'moveDown', id: 1 },
      { type: 'workerResize', resizes: [[1, 11]] },
      { type: 'remove', id: 2 },
      { type: 'workerStatus', statuses: [[4, 'fulfilled']] },
      { type: 'insertBefore', id: 3, mode: 'md' },
      { type: 'workerResize', resizes: [[3, 30], [5, 50]] },
      { type: 'editorResize', id: 4, height: 7 },
    ];
    for (const step of steps) notebook = apply(notebook, step);
    expect(notebook.cells.map((c) => [c.id, c.workerHeight, c.editorHeight ?? null, c.workerState])).toEqual([
      [1, 11, null, 0],
      [5, 50, null, 0],
      [3, 30, null, 0],
      [4, 40, 7, 1],
    ]);
  });

  it('attachFiles replaces a file of the same name in its place and always makes a new set', () => {
    const [a, b, a2, c] = [new File(['1'], 'a.csv'), new File(['2'], 'b.csv'), new File(['3'], 'a.csv'), new File(['4'], 'c.csv')];
    const before = makeNotebook([], { files: new Set([a, b]) });
    const after = apply(before, { type: 'attachFiles', files: [a2, c] });
    expect([...after.files]).toEqual([a2, b, c]);
    expect([...after.files][0]).toBe(a2);
    expect(apply(after, { type: 'attachFiles', files: [] }).files).not.toBe(after.files);
  });
});

describe('the assistant', () => {
  const before = () => makeNotebook([{ id: 1 }, { id: 2, autofocus: 1 }, { id: 3, mode: 'python', format: 'csv', value: 'p' }], { maxCellId: 5, focusStack: [2] });

  it('aiInsert trims the value, uses the cell defaults and focuses nothing new', () => {
    const after = apply(before(), { type: 'aiInsert', beforeId: 1, mode: 'sql', value: '\n\n  select 1\n\n' });
    expect(ids(after)).toEqual([6, 1, 2, 3]);
    expect(after.cells[0]).toMatchObject({ value: 'select 1', database: 'var:db', autofocus: 0 });
    expect(focusedIds(after)).toEqual([2]);
    expect(after.maxCellId).toBe(6);
    expect(apply(before(), { type: 'aiInsert', beforeId: 99, mode: 'python', value: 'x' }).cells.at(-1)).toMatchObject({ id: 6, format: 'buffer' });
    expect(ids(apply(before(), { type: 'aiInsert', beforeId: null, value: 'x' }))).toEqual([1, 2, 3, 6]);
  });

  it.each<[string, number | undefined, number]>([
    ['above maxCellId', 9, 9],
    ['just above maxCellId', 6, 6],
    ['given out already', 5, 6],
    ['held by a cell', 2, 6],
    ['not an integer', 7.5, 6],
    ['absent', undefined, 6],
  ])('aiInsert takes the reserved id when it is %s', (_, id, expected) => {
    const after = apply(before(), { type: 'aiInsert', mode: 'js', value: 'x', id });
    expect(ids(after)).toEqual([1, 2, 3, expected]);
    expect(after.maxCellId).toBe(expected);
  });

  it('aiEdit replaces the code and runs the cell; an unknown id changes nothing', () => {
    const notebook = before();
    const after = apply(notebook, { type: 'aiEdit', id: 3, value: 'print(1)  \r\nprint(2)' });
    expect(after.cells[2]).toMatchObject({ value: 'print(1)\nprint(2)', run: 1, dirty: false, since: now, format: 'csv', workerState: 0 });
    expect(after.cells[2].autoedit?.toString()).toBe('print(1)\nprint(2)');
    expect(rangesOf(after.cells[2].autoselect)).toEqual([[0, 0]]);
    expect(apply(notebook, { type: 'aiEdit', id: 9, value: 'x' })).toBe(notebook);
  });

  it.each<[string, string, Record<string, unknown>]>([
    ['js', 'python', { format: 'json' }],
    ['python', 'md', { format: undefined, since: undefined }],
    ['python', 'sql', { database: 'duckdb', format: undefined, since: now }],
    ['sql', 'python', { database: undefined, format: 'json', since: now }],
  ])('aiEdit from %s to %s keeps the field rules of a mode change', (from, mode, expected) => {
    const notebook = makeNotebook([{ id: 1, mode: from }]);
    const cell = apply(notebook, { type: 'aiEdit', id: 1, mode, value: 'x' }).cells[0];
    expect(cell.mode).toBe(mode);
    for (const [field, value] of Object.entries(expected)) expect([field, cell[field as keyof typeof cell]]).toEqual([field, value]);
  });

  it.each<[number | null | undefined, number[] | 'same']>([
    [3, 'same'],
    [2, 'same'],
    [1, [2, 1, 3]],
    [null, [1, 3, 2]],
    [undefined, 'same'],
    [8, 'same'],
  ])('aiMove of cell 2 before %s', (beforeId, expected) => {
    const notebook = before();
    const after = apply(notebook, { type: 'aiMove', id: 2, beforeId });
    if (expected === 'same') expect(after).toBe(notebook);
    else expect(ids(after)).toEqual(expected);
  });

  it('aiMove moves a cell forwards and backwards', () => {
    expect(ids(apply(before(), { type: 'aiMove', id: 3, beforeId: 1 }))).toEqual([3, 1, 2]);
    expect(ids(apply(before(), { type: 'aiMove', id: 1, beforeId: 3 }))).toEqual([2, 1, 3]);
    expect(ids(apply(before(), { type: 'aiMove', id: 3, beforeId: null }))).toEqual([1, 2, 3]);
  });
});

describe('the chat', () => {
  it('chatAppend appends and marks agent cells', () => {
    const after = apply(makeNotebook([1]), { type: 'chatAppend', mode: 'md', value: 'hi', author: 'agent', summary: 's' });
    expect(after.cells[1]).toMatchObject({ id: 2, mode: 'md', value: 'hi', author: 'agent', summary: 's', aiFocus: true, autofocus: 0 });
    expect(apply(makeNotebook([1]), { type: 'chatAppend', author: 'user' }).cells[1].aiFocus).toBe(false);
  });

  it('chatStream streams into the editor, then commits', () => {
    const before = makeNotebook([{ id: 1, value: 'old', aiFocus: true }]);
    const streaming = apply(before, { type: 'chatStream', id: 1, text: 'new te', summary: 'edit' });
    expect(streaming.cells[0]).toMatchObject({ value: 'old', dirty: true, summary: 'edit' });
    expect(streaming.cells[0].autoedit?.toString()).toBe('new te');
    expect(apply(streaming, { type: 'chatStream', id: 1, text: 'new te' })).toBe(streaming);
    const committed = apply(streaming, { type: 'chatStream', id: 1, text: 'new text', commit: true, mode: 'md' });
    expect(committed.cells[0]).toMatchObject({ value: 'new text', mode: 'md', dirty: false, aiFocus: false, summary: 'edit' });
    expect(committed.cells[0].autoedit?.toString()).toBe('new text');
    const emptyCommit = apply(streaming, { type: 'chatStream', id: 1, text: '', commit: true });
    expect(emptyCommit.cells[0].value).toBe('old');
    expect(apply(before, { type: 'chatStream', id: 9, text: 'x' })).toBe(before);
  });
});

describe('the error policy', () => {
  const notebook = makeNotebook([1, 2]);
  const state = editorState('x');

  it.each<NotebookAction>([
    { type: 'commit', id: 9, state }, { type: 'dirty', id: 9, state }, { type: 'autoedited', id: 9 }, { type: 'autoselected', id: 9 },
    { type: 'duplicateDown', id: 9, state }, { type: 'duplicateUp', id: 9 }, { type: 'insertBefore', id: 9 }, { type: 'insertAfter', id: 9 },
    { type: 'mergeDown', id: 9, state }, { type: 'mergeUp', id: 9, state }, { type: 'splitDown', id: 9, state }, { type: 'splitUp', id: 9, state },
    { type: 'mode', id: 9, mode: 'md' }, { type: 'moveDown', id: 9 }, { type: 'moveUp', id: 9 }, { type: 'pin', id: 9 }, { type: 'hide', id: 9 },
    { type: 'database', id: 9, database: 'd' }, { type: 'format', id: 9, format: 'f' }, { type: 'output', id: 9, output: 'o' }, { type: 'hover', id: 9 },
    { type: 'insertBeforeFocus' } as NotebookAction,
  ])('$type of a missing cell is a fault', (action) => {
    const broken = action.type === 'insertBeforeFocus' ? { ...notebook, selectionDefaultFocus: 9 } : notebook;
    expect(() => apply(broken, action)).toThrow('cell not found: 9');
  });

  it.each<NotebookAction>([
    { type: 'remove', id: 9 }, { type: 'aiRemove', id: 9 }, { type: 'aiEdit', id: 9, value: '' }, { type: 'aiMove', id: 9, beforeId: 1 },
    { type: 'chatStream', id: 9, text: 'x' }, { type: 'editorResize', id: 9, height: 3 }, { type: 'workerResize', resizes: [[9, 3]] },
    { type: 'workerStatus', statuses: [[9, 'fulfilled']] }, { type: 'cacheDate', id: 9, date: new Date() },
  ])('$type of a missing cell changes nothing', (action) => {
    expect(apply(notebook, action)).toBe(notebook);
  });
});
