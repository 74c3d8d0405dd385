// The editor's notebook and cell records: the notebook format's records widened by what
// the editor needs to show and edit them (focus, selection, heights, run state, the
// assistant panel, autosave), with their constructors, lookups and predicates.
import { EditorSelection, Text } from '@codemirror/state';
import {
  cellModeNames,
  cellModes,
  normalizeCell,
  normalizeNotebook,
  type Cell,
  type CellInit,
  type CellMode,
  type Notebook,
} from '@quorvalent/notebook';

/** A file attached to the notebook: a named blob, handed to the runtime page as it is. */
export type NotebookFile = File;

/** The whole state of an editor page. */
export interface EditorNotebook extends Omit<Notebook, 'cells'> {
  readonly cells: readonly EditorCell[];
  /** At most one file per name. */
  readonly files: ReadonlySet<NotebookFile>;
  readonly aiOpen: boolean;
  readonly autosave: boolean;
  /** The largest id given out so far; never decreases, and a new cell takes one more. */
  readonly maxCellId: number;
  /** The history of focused cells, oldest first. */
  readonly focusStack: readonly number[];
  /** Where selection-mode navigation starts while no cell holds the selection cursor. */
  readonly selectionDefaultFocus: number | null;
  /** Whether a cell's output is drawn above ("worker") or below ("editor") its code editor. */
  readonly order: 'worker' | 'editor';
}

/** One cell as the editor holds it. */
export interface EditorCell extends Cell {
  /** Height of the open code editor; absent while none is shown. */
  readonly editorHeight?: number;
  /** Height of the cell's output in the runtime frame, as the runtime page reports it. */
  readonly workerHeight?: number;
  /** 0 running, above 0 fulfilled evaluations in a row, −1 rejected. */
  readonly workerState: number;
  /** The code editor holds text that differs from `value`. */
  readonly dirty: boolean;
  /** Run counter: every run request adds one. */
  readonly run: number;
  readonly hover: boolean;
  /** Non-zero: the code editor has or must take the keyboard; every request adds one. */
  readonly autofocus: number;
  /** A selection the code editor applies once. */
  readonly autoselect?: EditorSelection;
  /** A document that replaces the code editor's once. */
  readonly autoedit?: Text;
  readonly selected: boolean;
  /** The cell holds the selection cursor. */
  readonly selectionFocus: boolean;
  /** Appended by the agent and highlighted as the assistant's work. */
  readonly aiFocus: boolean;
  /** When the runtime page's shown result was cached. */
  readonly cacheDate?: Date;
  /** "user" or "agent": who appended the cell through the chat. */
  readonly author?: string;
  /** A short description of the cell's change, from the chat. */
  readonly summary?: string;
}

/** What `createEditorCell` accepts: any cell field (editor fields included) and ignores the rest. */
export type EditorCellInit = CellInit & Partial<Omit<EditorCell, keyof Cell>>;

/** What `createEditorNotebook` accepts. */
export interface EditorNotebookInit {
  readonly cells?: readonly EditorCellInit[];
  readonly title?: string;
  readonly theme?: string;
  readonly readOnly?: boolean;
  readonly files?: ReadonlySet<NotebookFile> | Iterable<NotebookFile>;
  readonly aiOpen?: boolean;
  readonly autosave?: boolean;
  readonly maxCellId?: number;
  readonly focusStack?: readonly number[];
  readonly selectionDefaultFocus?: number | null;
  readonly order?: 'worker' | 'editor';
}

/**
 * A complete editor notebook; only absent fields take their defaults. `maxCellId` is
 * never below the largest id present, so the next new cell cannot collide with one.
 */
export function createEditorNotebook(fields: EditorNotebookInit = {}): EditorNotebook {
  const base = normalizeNotebook({ title: fields.title, theme: fields.theme, readOnly: fields.readOnly });
  const cells = (fields.cells ?? []).map(createEditorCell);
  const largestId = cells.reduce((max, cell) => Math.max(max, cell.id), 0);
  const files = fields.files === undefined ? new Set<NotebookFile>() : fields.files instanceof Set ? fields.files : new Set(fields.files);
  return {
    cells,
    title: base.title,
    theme: base.theme,
    readOnly: base.readOnly,
    files,
    aiOpen: fields.aiOpen ?? false,
    autosave: fields.autosave ?? false,
    maxCellId: Math.max(fields.maxCellId ?? 0, largestId),
    focusStack: fields.focusStack ?? [],
    selectionDefaultFocus: fields.selectionDefaultFocus ?? null,
    order: fields.order ?? 'worker',
  };
}

/** A complete editor cell: the cell defaults, then the editor fields with theirs; other fields are dropped. */
export function createEditorCell(fields: EditorCellInit): EditorCell {
  const cell: Record<string, unknown> = { ...normalizeCell(fields) };
  cell.workerState = fields.workerState ?? 0;
  cell.dirty = fields.dirty ?? false;
  cell.run = fields.run ?? 0;
  cell.hover = fields.hover ?? false;
  cell.autofocus = fields.autofocus ?? 0;
  cell.selected = fields.selected ?? false;
  cell.selectionFocus = fields.selectionFocus ?? false;
  cell.aiFocus = fields.aiFocus ?? false;
  for (const key of optionalEditorFields) if (fields[key] !== undefined) cell[key] = fields[key];
  return cell as unknown as EditorCell;
}

/** The index of the cell with that id, or −1. */
export function findCellIndex(cells: readonly EditorCell[], id: number): number {
  const indexes = indexCache.get(cells);
  if (indexes) return indexes.get(id) ?? -1;
  return cells.findIndex((cell) => cell.id === id);
}

/**
 * The index of every cell by id, made once per cell list and kept for the lists that
 * `carryCellIndexes` derives from it: the runtime page reports on hundreds of cells at a
 * time, and most actions change cells in place.
 */
export function cellIndexes(cells: readonly EditorCell[]): ReadonlyMap<number, number> {
  let indexes = indexCache.get(cells);
  if (!indexes) indexCache.set(cells, (indexes = new Map(cells.map((cell, index) => [cell.id, index]))));
  return indexes;
}

/** Lets `next`, which holds cells of the same ids at the same places as `previous`, share its index. */
export function carryCellIndexes(previous: readonly EditorCell[], next: readonly EditorCell[]): void {
  const indexes = indexCache.get(previous);
  if (indexes) indexCache.set(next, indexes);
}

const indexCache = new WeakMap<readonly EditorCell[], Map<number, number>>();

/** The index of the cell with that id; a missing id is a fault of the caller. */
export function getCellIndex(cells: readonly EditorCell[], id: number): number {
  const index = findCellIndex(cells, id);
  if (index < 0) throw cellNotFound(id);
  return index;
}

/** The cell with that id; a missing id is a fault of the caller. */
export function getCell(cells: readonly EditorCell[], id: number): EditorCell {
  return cells[getCellIndex(cells, id)];
}

/** The error of an action that names a cell no longer (or never) there. */
export function cellNotFound(id: unknown): RangeError {
  return new RangeError('cell not found: ' + String(id));
}

/** True for the cells that selection actions and the toolbar act on. */
export function isTargetCell(cell: EditorCell): boolean {
  return cell.selected || cell.selectionFocus || cell.autofocus !== 0;
}

/** True for the eleven mode codes the editor offers. */
export function isCellMode(text: string): text is CellMode {
  return (cellModes as readonly string[]).includes(text);
}

/** The mode codes in the order of the cell's mode menu. */
export function getCellModes(): CellMode[] {
  return [...cellModes];
}

/** The display name of a mode; any other text is returned as it is. */
export function getModeName(mode: string): string {
  return isCellMode(mode) ? cellModeNames[mode] : mode;
}

/** True when the two notebooks differ in what the notebook file stores. */
export function hasFileChanges(previous: EditorNotebook, next: EditorNotebook): boolean {
  if (previous.title !== next.title || previous.theme !== next.theme) return true;
  if (previous.cells.length !== next.cells.length) return true;
  return previous.cells.some((cell, index) => {
    const other = next.cells[index];
    return cell !== other && storedCellFields.some((field) => cell[field] !== other[field]);
  });
}

/**
 * A copy of the record with the given fields set; a field given as undefined is removed,
 * so that "absent" stays absent and never turns into a key holding undefined. The record
 * itself when every field already holds an equal value, so unchanged cells keep their
 * identity.
 */
export function withFields<T extends object>(record: T, fields: { [K in keyof T]?: T[K] }): T {
  const current = record as Record<string, unknown>;
  const entries = Object.entries(fields);
  if (entries.every(([key, value]) => sameValue(current[key], value))) return record;
  const copy = { ...current };
  for (const [key, value] of entries) {
    if (value === undefined) delete copy[key];
    else copy[key] = value;
  }
  return copy as unknown as T;
}

function sameValue(a: unknown, b: unknown): boolean {
  if (Object.is(a, b)) return true;
  if (a instanceof Text && b instanceof Text) return a.eq(b);
  if (a instanceof EditorSelection && b instanceof EditorSelection) return a.eq(b);
  return a instanceof Date && b instanceof Date && a.getTime() === b.getTime();
}

const optionalEditorFields = ['editorHeight', 'workerHeight', 'autoselect', 'autoedit', 'cacheDate', 'author', 'summary'] as const;

const storedCellFields = ['id', 'mode', 'value', 'pinned', 'hidden', 'output', 'database', 'format'] as const;
