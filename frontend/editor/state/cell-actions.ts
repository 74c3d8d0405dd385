// The cell and notebook actions: inserting, removing, moving, duplicating, merging,
// splitting, committing and running cells, their fields, what the views and the runtime
// page report, and the assistant's and the chat's changes. Every transition returns a
// new notebook, replacing only the cells it changes, or the same notebook when nothing
// changes.
import { EditorSelection } from '@codemirror/state';
import { isBlank, isInterpreterMode, isPinnedByDefault, toEditorState, toEditorText } from '@quorvalent/notebook';
import { applyEditorState, holdsText, runSince, stateText, trimTrailingWhitespace } from './cell-text.ts';
import { fileIdentifier, requireFileNames, usedNames } from './file-names.ts';
import { currentFocusId, focusCell, forgetFocus, refocus } from './focus.ts';
import type { CellEditorState, NewCellFields, NotebookActionOf, NotebookActionType } from './notebook-action.ts';
import {
  carryCellIndexes,
  cellIndexes,
  createEditorCell,
  findCellIndex,
  getCellIndex,
  withFields,
  type EditorCell,
  type EditorNotebook,
  type NotebookFile,
} from './notebook-state.ts';

type Transition<T extends NotebookActionType> = (notebook: EditorNotebook, action: NotebookActionOf<T>) => EditorNotebook;

/** A new cell with the next id; SQL cells take the notebook's usual database and interpreter cells read JSON. */
export function newCell(notebook: EditorNotebook, fields: NewCellFields): EditorCell {
  const cell = createEditorCell({ ...fields, id: notebook.maxCellId + 1 });
  if (cell.mode === 'sql') return { ...cell, database: defaultDatabase(notebook) };
  if (isInterpreterMode(cell.mode)) return { ...cell, format: 'json' };
  return cell;
}

/** The database of the most recently focused cell that has one, else of the first such cell, else "duckdb". */
export function defaultDatabase(notebook: EditorNotebook): string {
  const databases = new Map(notebook.cells.map((cell) => [cell.id, cell.database]));
  for (let index = notebook.focusStack.length - 1; index >= 0; index--) {
    const database = databases.get(notebook.focusStack[index]);
    if (database !== undefined) return database;
  }
  return notebook.cells.find((cell) => cell.database !== undefined)?.database ?? 'duckdb';
}

/**
 * The texts a split makes of an editor's document: the pieces between its selection
 * ranges (the selected text is dropped), each trimmed; blank pieces are dropped except
 * the one the split starts from (the first for up, the last for down).
 */
export function splitAtSelection(state: CellEditorState, up: boolean): string[] {
  const trimmed = trimTrailingWhitespace(state);
  const doc = trimmed.doc;
  const raw: string[] = [];
  let position = 0;
  for (const range of trimmed.selection.ranges) {
    raw.push(doc.sliceString(position, range.from, '\n'));
    position = range.to;
  }
  raw.push(doc.sliceString(position, doc.length, '\n'));
  const keep = up ? 0 : raw.length - 1;
  return raw.map(trimLines).filter((piece, index) => index === keep || !isBlank(piece));
}

// Running and editing.

const commit: Transition<'commit'> = (notebook, { id, state }) => {
  const index = getCellIndex(notebook.cells, id);
  const cell = notebook.cells[index];
  const trimmed = trimTrailingWhitespace(state);
  const changed = trimmed !== state;
  return replaceCell(notebook, index, withFields(cell, {
    value: stateText(trimmed),
    dirty: false,
    autoedit: changed ? trimmed.doc : undefined,
    autoselect: changed ? trimmed.selection : undefined,
    ...runFields(cell),
  }));
};

const dirty: Transition<'dirty'> = (notebook, { id, state }) => {
  const index = getCellIndex(notebook.cells, id);
  const cell = notebook.cells[index];
  const isDirty = !holdsText(state, cell.value);
  return isDirty === cell.dirty ? notebook : replaceCell(notebook, index, { ...cell, dirty: isDirty });
};

const autoedited: Transition<'autoedited'> = (notebook, { id }) => clearField(notebook, id, 'autoedit');
const autoselected: Transition<'autoselected'> = (notebook, { id }) => clearField(notebook, id, 'autoselect');

// Inserting.

const insertBefore: Transition<'insertBefore'> = (notebook, { type: _, id = null, ...fields }) => {
  const index = id === null ? notebook.cells.length : getCellIndex(notebook.cells, id);
  return insertCell(notebook, index, newCell(notebook, fields));
};

const insertAfter: Transition<'insertAfter'> = (notebook, { type: _, id = null, ...fields }) => {
  const index = id === null ? 0 : getCellIndex(notebook.cells, id) + 1;
  return insertCell(notebook, index, newCell(notebook, fields));
};

const insertBeforeFocus: Transition<'insertBeforeFocus'> = (notebook, { type: _, ...fields }) => {
  const anchor = currentFocusId(notebook);
  const index = anchor === null ? 0 : getCellIndex(notebook.cells, anchor);
  return insertCell(notebook, index, newCell(notebook, fields));
};

const insertAfterFocus: Transition<'insertAfterFocus'> = (notebook, { type: _, ...fields }) => {
  const anchor = currentFocusId(notebook);
  const index = anchor === null ? notebook.cells.length : getCellIndex(notebook.cells, anchor) + 1;
  return insertCell(notebook, index, newCell(notebook, fields));
};

// Removing and moving.

/** Takes a cell out (an unknown id changes nothing); no other cell takes its focus. */
export const remove: Transition<'remove'> = (notebook, { id }) => {
  const index = findCellIndex(notebook.cells, id);
  if (index < 0) return notebook;
  return forgetFocus({ ...notebook, cells: notebook.cells.toSpliced(index, 1) }, id);
};

const moveDown: Transition<'moveDown'> = (notebook, { id }) => swapWith(notebook, getCellIndex(notebook.cells, id), 1);
const moveUp: Transition<'moveUp'> = (notebook, { id }) => swapWith(notebook, getCellIndex(notebook.cells, id), -1);

// Duplicating.

/** Copies a cell below (or above) it and focuses the copy, which shows the text as an uncommitted edit. */
export function duplicate(notebook: EditorNotebook, id: number, state: CellEditorState | undefined, below: boolean): EditorNotebook {
  const index = getCellIndex(notebook.cells, id);
  const original = notebook.cells[index];
  const snapshot = state ?? toEditorState(original.value);
  const cell = applyEditorState(original, snapshot);
  const copy = createEditorCell({
    id: notebook.maxCellId + 1,
    mode: cell.mode,
    pinned: cell.pinned,
    hidden: cell.hidden,
    format: cell.format,
    database: cell.database,
    autoedit: cell.autoedit ?? snapshot.doc,
    autoselect: cell.autoselect ?? snapshot.selection,
  });
  const cells = notebook.cells.toSpliced(index, 1, ...(below ? [cell, copy] : [copy, cell]));
  return focusCell({ ...notebook, cells, maxCellId: copy.id }, copy.id);
}

const duplicateDown: Transition<'duplicateDown'> = (notebook, { id, state }) => duplicate(notebook, id, state, true);
const duplicateUp: Transition<'duplicateUp'> = (notebook, { id, state }) => duplicate(notebook, id, state, false);

// Merging.

function merge(notebook: EditorNotebook, id: number, state: CellEditorState, down: boolean): EditorNotebook {
  const index = getCellIndex(notebook.cells, id);
  const otherIndex = index + (down ? 1 : -1);
  const neighbour = notebook.cells[otherIndex];
  // Merging removes one of the two cells; a neighbour with uncommitted edits would lose them.
  if (neighbour === undefined || neighbour.dirty) return notebook;
  const edited = notebook.cells[index];
  const editedText = stateText(trimTrailingWhitespace(state));
  const upper = down ? editedText : neighbour.value;
  const joined = down ? editedText + neighbour.value : neighbour.value + editedText;
  const keepNeighbour = neighbour.value.length > editedText.length;
  const [kept, dropped] = keepNeighbour ? [neighbour, edited] : [edited, neighbour];
  const keptCell = withFields(kept, {
    value: joined,
    dirty: false,
    autoedit: toEditorText(joined),
    autoselect: EditorSelection.single(upper.length),
    cacheDate: undefined,
  });
  const first = Math.min(index, otherIndex);
  const merged = forgetFocus({ ...notebook, cells: notebook.cells.toSpliced(first, 2, keptCell) }, dropped.id);
  return keepNeighbour ? focusCell(merged, keptCell.id) : merged;
}

const mergeDown: Transition<'mergeDown'> = (notebook, { id, state }) => merge(notebook, id, state, true);
const mergeUp: Transition<'mergeUp'> = (notebook, { id, state }) => merge(notebook, id, state, false);

// Splitting.

function split(notebook: EditorNotebook, id: number, state: CellEditorState, up: boolean): EditorNotebook {
  const index = getCellIndex(notebook.cells, id);
  const cell = notebook.cells[index];
  const pieces = splitAtSelection(state, up);
  const last = pieces.length - 1;
  let keptIndex = up ? 0 : last;
  pieces.forEach((piece, at) => {
    if (piece.length > pieces[keptIndex].length) keptIndex = at;
  });
  const cursorAtEnd = (at: number) => (up ? at === 0 : at !== last);
  const cursor = (at: number) => EditorSelection.single(cursorAtEnd(at) ? pieces[at].length : 0);
  let nextId = notebook.maxCellId;
  const cells = pieces.map((piece, at) => {
    if (at === keptIndex) {
      return withFields(cell, { value: piece, dirty: false, autoedit: toEditorText(piece), autoselect: cursor(at), cacheDate: undefined });
    }
    return createEditorCell({
      id: ++nextId,
      value: piece,
      mode: cell.mode,
      pinned: cell.pinned,
      database: cell.database,
      format: cell.format,
      autoselect: cursor(at),
    });
  });
  if (cells.length === 1) return replaceCell(notebook, index, cells[0]);
  const result = { ...notebook, cells: notebook.cells.toSpliced(index, 1, ...cells), maxCellId: nextId };
  const focusAt = up ? 0 : last;
  return focusAt === keptIndex ? result : focusCell(result, cells[focusAt].id);
}

const splitDown: Transition<'splitDown'> = (notebook, { id, state }) => split(notebook, id, state, false);
const splitUp: Transition<'splitUp'> = (notebook, { id, state }) => split(notebook, id, state, true);

// Changing a cell's fields.

const mode: Transition<'mode'> = (notebook, { id, mode: newMode, state }) => {
  const index = getCellIndex(notebook.cells, id);
  let cell = notebook.cells[index];
  if (cell.mode === newMode) return notebook;
  if (state !== undefined) {
    cell = applyEditorState(cell, state);
    if (isBlank(state.doc)) cell = { ...cell, pinned: isPinnedByDefault(newMode) };
  }
  return replaceCell(notebook, index, withModeFields(notebook, cell, newMode));
};

/** The cell in another mode, with the fields that mode keeps, drops or needs. */
export function withModeFields(notebook: EditorNotebook, cell: EditorCell, newMode: string): EditorCell {
  if (newMode === 'sql') {
    return withFields(cell, { mode: newMode, database: cell.database ?? defaultDatabase(notebook), format: undefined });
  }
  if (isInterpreterMode(newMode)) {
    return withFields(cell, { mode: newMode, format: cell.format ?? 'json', database: undefined, cacheDate: undefined });
  }
  return withFields(cell, {
    mode: newMode,
    format: undefined,
    database: undefined,
    output: undefined,
    since: undefined,
    cacheDate: undefined,
  });
}

const pin: Transition<'pin'> = (notebook, { id }) => updateCell(notebook, id, (cell) => ({ ...cell, pinned: !cell.pinned }));
const hide: Transition<'hide'> = (notebook, { id }) => updateCell(notebook, id, (cell) => ({ ...cell, hidden: !cell.hidden }));
const database: Transition<'database'> = (notebook, { id, database: value }) => setField(notebook, id, 'database', value);
const format: Transition<'format'> = (notebook, { id, format: value }) => setField(notebook, id, 'format', value);
const output: Transition<'output'> = (notebook, { id, output: value }) => setField(notebook, id, 'output', value);

// Changing notebook fields.

const title: Transition<'title'> = (notebook, { title: value }) => (notebook.title === value ? notebook : { ...notebook, title: value });
const theme: Transition<'theme'> = (notebook, { theme: value }) => (notebook.theme === value ? notebook : { ...notebook, theme: value });
const save: Transition<'save'> = (notebook) => (notebook.autosave ? notebook : { ...notebook, autosave: true });
const unsave: Transition<'unsave'> = (notebook) => (notebook.autosave ? { ...notebook, autosave: false } : notebook);

// Reports from the views and the runtime page.

const hover: Transition<'hover'> = (notebook, { id }) => {
  if (id !== null) getCellIndex(notebook.cells, id);
  return mapCells(notebook, (cell) => (cell.hover === (cell.id === id) ? cell : { ...cell, hover: cell.id === id }));
};

const editorResize: Transition<'editorResize'> = (notebook, { id, height }) => {
  const index = findCellIndex(notebook.cells, id);
  return index < 0 ? notebook : replaceCell(notebook, index, withFields(notebook.cells[index], { editorHeight: height }));
};

const workerResize: Transition<'workerResize'> = (notebook, { resizes }) =>
  updateBatch(notebook, resizes, (cell, height) => (cell.workerHeight === height ? cell : { ...cell, workerHeight: height }));

const workerStatus: Transition<'workerStatus'> = (notebook, { statuses }) =>
  updateBatch(notebook, statuses, (cell, status) => {
    const state = status === 'fulfilled' ? Math.max(0, cell.workerState) + 1 : status === 'rejected' ? -1 : 0;
    return state === cell.workerState ? cell : { ...cell, workerState: state };
  });

const cacheDate: Transition<'cacheDate'> = (notebook, { id, date }) => {
  const index = findCellIndex(notebook.cells, id);
  if (index < 0) return notebook;
  return replaceCell(notebook, index, withFields(notebook.cells[index], { cacheDate: date }));
};

/** Adds files by name: a file whose name is attached already takes the old one's place. */
export const attachFiles: Transition<'attachFiles'> = (notebook, { files }) => {
  const list = [...notebook.files];
  const byName = new Map(list.map((file, index) => [file.name, index]));
  for (const file of files) {
    const index = byName.get(file.name);
    if (index === undefined) byName.set(file.name, list.push(file) - 1);
    else list[index] = file;
  }
  return { ...notebook, files: new Set<NotebookFile>(list) };
};

// The assistant (which never focuses or selects a cell).

const aiShow: Transition<'aiShow'> = (notebook) => (notebook.aiOpen ? notebook : { ...notebook, aiOpen: true });
const aiHide: Transition<'aiHide'> = (notebook) => (notebook.aiOpen ? { ...notebook, aiOpen: false } : notebook);
const aiToggle: Transition<'aiToggle'> = (notebook) => ({ ...notebook, aiOpen: !notebook.aiOpen });

// The assistant reports the new cell's id before the insert is reduced, so it reserves
// one and the insert takes it, unless another insert has given it out meanwhile.
const aiInsert: Transition<'aiInsert'> = (notebook, { beforeId, mode: cellMode, value = '', id }) => {
  const reserved = id !== undefined && Number.isSafeInteger(id) && id > notebook.maxCellId;
  const cell = createEditorCell({ id: reserved ? id : notebook.maxCellId + 1, mode: cellMode, value: value.trim() });
  const before = beforeId === null || beforeId === undefined ? -1 : findCellIndex(notebook.cells, beforeId);
  const index = before < 0 ? notebook.cells.length : before;
  return { ...notebook, cells: notebook.cells.toSpliced(index, 0, cell), maxCellId: cell.id };
};

const aiEdit: Transition<'aiEdit'> = (notebook, { id, mode: newMode, value }) => {
  const index = findCellIndex(notebook.cells, id);
  if (index < 0) return notebook;
  const cell = notebook.cells[index];
  const trimmed = trimTrailingWhitespace(toEditorState(value));
  const edited = withFields(cell, {
    value: stateText(trimmed),
    dirty: false,
    autoedit: trimmed.doc,
    autoselect: trimmed.selection,
    ...runFields(cell),
  });
  // A mode change by the assistant keeps the same field rules as one by the user, so the
  // cell runs the same before and after the notebook is saved and opened again.
  const changesMode = newMode !== undefined && newMode !== cell.mode;
  return replaceCell(notebook, index, changesMode ? withModeFields(notebook, edited, newMode) : edited);
};

const aiMove: Transition<'aiMove'> = (notebook, { id, beforeId }) => {
  const index = findCellIndex(notebook.cells, id);
  if (index < 0 || beforeId === undefined) return notebook;
  const target = beforeId === null ? notebook.cells.length : findCellIndex(notebook.cells, beforeId);
  if (target < 0 || target === index || target === index + 1) return notebook;
  const cells = notebook.cells.toSpliced(index, 1);
  cells.splice(target > index ? target - 1 : target, 0, notebook.cells[index]);
  return { ...notebook, cells };
};

const aiRemove: Transition<'aiRemove'> = (notebook, action) => remove(notebook, { type: 'remove', id: action.id });

// The chat (not dispatched on the desktop).

const chatAppend: Transition<'chatAppend'> = (notebook, { type: _, ...fields }) => {
  const cell = createEditorCell({ ...fields, id: notebook.maxCellId + 1, aiFocus: fields.author === 'agent' });
  return { ...notebook, cells: [...notebook.cells, cell], maxCellId: cell.id };
};

const chatStream: Transition<'chatStream'> = (notebook, { id, mode: newMode, text, summary, commit: isCommit }) => {
  const index = findCellIndex(notebook.cells, id);
  if (index < 0) return notebook;
  const cell = notebook.cells[index];
  const named = { summary: summary ?? cell.summary, mode: newMode ?? cell.mode };
  if (isCommit) {
    return replaceCell(notebook, index, withFields(cell, {
      ...named,
      value: typeof text === 'string' && text !== '' ? text : cell.value,
      aiFocus: false,
      dirty: false,
      autoedit: toEditorText(text ?? cell.value),
      autoselect: undefined,
      cacheDate: undefined,
      workerState: 0,
    }));
  }
  const streams = text !== cell.autoedit?.toString() || (newMode !== undefined && newMode !== cell.mode);
  if (!streams) return notebook;
  return replaceCell(notebook, index, withFields(cell, {
    ...named,
    autoedit: text === undefined ? undefined : toEditorText(text),
    dirty: true,
  }));
};

const chatAppendFiles: Transition<'chatAppendFiles'> = (notebook, { files }) => {
  requireFileNames();
  const used = usedNames(notebook);
  const attached = attachFiles(notebook, { type: 'attachFiles', files });
  const value = files
    .map((file) => `const ${fileIdentifier(file.name, used)} = FileAttachment(${JSON.stringify(encodeURIComponent(file.name))});`)
    .join('\n');
  return chatAppend(attached, {
    type: 'chatAppend',
    mode: 'js',
    author: 'user',
    pinned: false,
    summary: 'Attach ' + files.map((file) => file.name).join(', '),
    value,
  });
};

/** The transitions of this module by action type. */
export const cellActions = {
  aiShow, aiHide, aiToggle, aiInsert, aiEdit, aiMove, aiRemove,
  chatAppend, chatAppendFiles, chatStream,
  attachFiles, autoedited, autoselected, cacheDate, commit, database, dirty, duplicateDown, duplicateUp,
  editorResize, format, hide, hover, insertAfter, insertAfterFocus, insertBefore, insertBeforeFocus,
  mergeDown, mergeUp, mode, moveDown, moveUp, output, pin, remove, save, unsave,
  splitDown, splitUp, theme, title, workerResize, workerStatus,
} satisfies { [T in NotebookActionType]?: Transition<T> };

/** The fields every run request sets: one more run, `since` for a clean re-run, no cache date, running. */
export function runFields(cell: EditorCell): Pick<EditorCell, 'run' | 'since' | 'cacheDate' | 'workerState'> {
  return { run: cell.run + 1, since: runSince(cell), cacheDate: undefined, workerState: 0 };
}

/** The notebook with the cell at index replaced; the same notebook when the cell is the same. */
export function replaceCell(notebook: EditorNotebook, index: number, cell: EditorCell): EditorNotebook {
  if (notebook.cells[index] === cell) return notebook;
  const cells = notebook.cells.with(index, cell);
  if (cell.id === notebook.cells[index].id) carryCellIndexes(notebook.cells, cells);
  return { ...notebook, cells };
}

/** The notebook with every cell mapped; the same notebook when no cell changed. */
export function mapCells(notebook: EditorNotebook, update: (cell: EditorCell) => EditorCell): EditorNotebook {
  let cells: EditorCell[] | null = null;
  notebook.cells.forEach((cell, index) => {
    const next = update(cell);
    if (next === cell) return;
    cells ??= notebook.cells.slice();
    cells[index] = next;
  });
  if (cells === null) return notebook;
  // Mapped cells keep their ids (every caller changes fields, never identities).
  carryCellIndexes(notebook.cells, cells);
  return { ...notebook, cells };
}

function insertCell(notebook: EditorNotebook, index: number, cell: EditorCell): EditorNotebook {
  return focusCell({ ...notebook, cells: notebook.cells.toSpliced(index, 0, cell), maxCellId: cell.id }, cell.id);
}

function updateCell(notebook: EditorNotebook, id: number, update: (cell: EditorCell) => EditorCell): EditorNotebook {
  const index = getCellIndex(notebook.cells, id);
  return replaceCell(notebook, index, update(notebook.cells[index]));
}

function setField<K extends 'database' | 'format' | 'output'>(notebook: EditorNotebook, id: number, field: K, value: EditorCell[K]) {
  return updateCell(notebook, id, (cell) => withFields(cell, { [field]: value }));
}

function clearField(notebook: EditorNotebook, id: number, field: 'autoedit' | 'autoselect'): EditorNotebook {
  return updateCell(notebook, id, (cell) => withFields(cell, { [field]: undefined }));
}

function swapWith(notebook: EditorNotebook, index: number, offset: 1 | -1): EditorNotebook {
  const other = index + offset;
  if (other < 0 || other >= notebook.cells.length) return notebook;
  const cells = notebook.cells.slice();
  [cells[index], cells[other]] = [cells[other], cells[index]];
  return refocus({ ...notebook, cells });
}

// One runtime message carries many pairs; the cell list is copied at most once for all.
function updateBatch<V>(
  notebook: EditorNotebook,
  pairs: Iterable<readonly [number, V]>,
  update: (cell: EditorCell, value: V) => EditorCell,
): EditorNotebook {
  let indexes: ReadonlyMap<number, number> | null = null;
  let cells: EditorCell[] | null = null;
  for (const [id, value] of pairs) {
    indexes ??= cellIndexes(notebook.cells);
    const index = indexes.get(id);
    if (index === undefined) continue;
    const current = (cells ?? notebook.cells)[index];
    const next = update(current, value);
    if (next === current) continue;
    cells ??= notebook.cells.slice();
    cells[index] = next;
  }
  if (cells === null) return notebook;
  carryCellIndexes(notebook.cells, cells);
  return { ...notebook, cells };
}

function trimLines(text: string): string {
  return text.split('\n').map((line) => line.replace(/\s+$/, '')).join('\n');
}
