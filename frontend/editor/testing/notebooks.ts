// Fixtures and checks shared by the editor-state tests.
import { EditorSelection, EditorState, Text } from '@codemirror/state';
import { createEditorNotebook, type EditorCellInit, type EditorNotebook, type EditorNotebookInit } from '../state/notebook-state.ts';

/** A notebook of cells given as ids or as cell fields. */
export function makeNotebook(cells: readonly (number | EditorCellInit)[], fields: Omit<EditorNotebookInit, 'cells'> = {}): EditorNotebook {
  return createEditorNotebook({ ...fields, cells: cells.map((cell) => (typeof cell === 'number' ? { id: cell, value: `cell ${cell}` } : cell)) });
}

export function ids(notebook: EditorNotebook): number[] {
  return notebook.cells.map((cell) => cell.id);
}

export function focusedIds(notebook: EditorNotebook): number[] {
  return notebook.cells.filter((cell) => cell.autofocus !== 0).map((cell) => cell.id);
}

export function cursorIds(notebook: EditorNotebook): number[] {
  return notebook.cells.filter((cell) => cell.selectionFocus).map((cell) => cell.id);
}

export function selectedIds(notebook: EditorNotebook): number[] {
  return notebook.cells.filter((cell) => cell.selected).map((cell) => cell.id);
}

export function cellOf(notebook: EditorNotebook, id: number) {
  const cell = notebook.cells.find((candidate) => candidate.id === id);
  if (cell === undefined) throw new Error(`no cell ${id} in ${ids(notebook)}`);
  return cell;
}

/** An editor state of the text with the given selection: a cursor offset or [from, to] ranges. */
export function editorState(text: string, selection: number | readonly (readonly [number, number])[] = text.length): EditorState {
  const ranges = typeof selection === 'number' ? [EditorSelection.cursor(selection)] : selection.map(([from, to]) => EditorSelection.range(from, to));
  return EditorState.create({ doc: text, selection: EditorSelection.create(ranges), extensions: EditorState.allowMultipleSelections.of(true) });
}

/** The selection ranges as [anchor, head] pairs. */
export function rangesOf(selection: EditorSelection | undefined): [number, number][] | undefined {
  return selection?.ranges.map((range) => [range.anchor, range.head]);
}

/** The violated invariants of an editor notebook (empty when all hold). */
export function invariantViolations(notebook: EditorNotebook): string[] {
  const problems: string[] = [];
  const cellIds = ids(notebook);
  const known = new Set(cellIds);
  if (known.size !== cellIds.length) problems.push('ids not unique');
  if (!cellIds.every((id) => Number.isInteger(id) && id > 0)) problems.push('id not a positive integer');
  if (cellIds.some((id) => id > notebook.maxCellId)) problems.push('maxCellId below an id');
  const focused = focusedIds(notebook).length;
  const cursors = cursorIds(notebook).length;
  if (focused > 1) problems.push('more than one focused cell');
  if (cursors > 1) problems.push('more than one cursor');
  if (focused === 1 && (cursors > 0 || selectedIds(notebook).length > 0)) problems.push('focused while selecting');
  if (notebook.cells.filter((cell) => cell.hover).length > 1) problems.push('more than one hover');
  if (!notebook.focusStack.every((id) => known.has(id))) problems.push('focusStack names a missing cell');
  if (notebook.selectionDefaultFocus !== null && !known.has(notebook.selectionDefaultFocus)) problems.push('selectionDefaultFocus names a missing cell');
  const names = [...notebook.files].map((file) => file.name);
  if (new Set(names).size !== names.length) problems.push('two files of one name');
  return problems;
}

/** Freezes the plain objects and arrays of a state (editor states and files stay as they are). */
export function deepFreeze<T>(value: T): T {
  if (Array.isArray(value)) {
    Object.freeze(value);
    value.forEach(deepFreeze);
  } else if (value !== null && typeof value === 'object' && Object.getPrototypeOf(value) === Object.prototype) {
    Object.freeze(value);
    Object.values(value).forEach(deepFreeze);
  }
  return value;
}

/** A structural picture of a state, for telling equal-but-new objects from changed ones. */
export function picture(value: unknown): unknown {
  if (value instanceof Text) return { text: value.toString() };
  if (value instanceof EditorSelection) return { selection: value.toJSON() };
  if (value instanceof EditorState) return { state: value.doc.toString(), selection: value.selection.toJSON() };
  if (value instanceof Date) return { date: value.getTime() };
  if (value instanceof Set) return { set: [...value].map(objectKey) };
  if (value instanceof Map) return { map: [...value].map(([key, entry]) => [key, picture(entry)]) };
  if (Array.isArray(value)) return value.map(picture);
  if (value !== null && typeof value === 'object') {
    return Object.fromEntries(Object.entries(value).filter(([, entry]) => entry !== undefined).map(([key, entry]) => [key, picture(entry)]));
  }
  return value;
}

/** A small seeded random generator (mulberry32). */
export function seededRandom(seed: number): () => number {
  let state = seed >>> 0;
  return () => {
    state = (state + 0x6d2b79f5) >>> 0;
    let t = state;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

const objectKeys = new WeakMap<object, number>();
let objectCount = 0;

// Members of a set are matched by identity, so the picture names each object apart.
function objectKey(value: unknown): unknown {
  if (value === null || typeof value !== 'object') return value;
  if (!objectKeys.has(value)) objectKeys.set(value, ++objectCount);
  return { object: objectKeys.get(value) };
}
