// The runtime page keeps its own copy of the notebook. After every change the editor
// sends it one "update" message listing the actions that turn the copy of the previous
// state into the next one: removals, inserts, moves and modifies of cells (inserted and
// modified cells transpiled), file changes, editor heights and the theme.
import { createEditorNotebook, isCellMode, type EditorCell, type EditorNotebook, type NotebookFile } from '../state/notebook-state.ts';
import type { NotebookDispatch } from '../state/notebook-action.ts';
import type { WorkerMessageFunction, WorkerRequestFunction } from '../state/notebook-context.ts';
import {
  CompilerLoading,
  transpiledFields,
  type Cell,
  type RuntimeCellForm,
  type TranspiledCell,
  type TranspileOptions,
  type UpdateAction as ProtocolUpdateAction,
  type UpdateMessage,
} from '@quorvalent/notebook';
import { loadedAtFirstUse } from '@quorvalent/notebook/first-use';

/** How a cell is transpiled: `transpileCell`'s signature, for cells of type `C`. */
export type Transpile<C extends Cell = Cell> = (cell: C, options: TranspileOptions) => TranspiledCell;

/**
 * Thrown while the transpiler's module loads, or while forms made elsewhere are on their
 * way: the cell is not at fault, and transpiles once `loaded` settles.
 */
class TranspilerLoading extends CompilerLoading {
  constructor(loaded: Promise<void>) {
    super(loaded);
    this.message = 'the transpiler is still loading';
    this.name = 'TranspilerLoading';
  }
}

// The transpiler (acorn and the cell rewrites) is a module of its own, loaded at first use:
// the page's first script answers the runtime page with forms transpiled off its thread
// (transpile-worker.ts), so the start does not wait to load and run it. When it cannot be
// loaded, each cell's form says why it cannot run.
const transpiler = loadedAtFirstUse<Transpile>(
  'the transpiler',
  () => import('@quorvalent/notebook/transpile-cell').then((module) => module.transpileCell),
  (load) => new TranspilerLoading(load),
);
// Forms of the first cells being transpiled elsewhere: transpiling them here too would
// only hold the page's thread for the same result.
let formsComing: Promise<void> | null = null;

/** Loads the transpiler; settles when cells can be transpiled here. */
export function loadTranspiler(): Promise<void> {
  return transpiler.load();
}

/** The transpiler of this page: `transpileCell` once its module has loaded. */
const transpileHere: Transpile = (cell, options) => {
  if (formsComing) throw new TranspilerLoading(formsComing);
  return transpiler.get()(cell, options);
};

/**
 * Takes the runtime forms of `cells` from `forms` (made by another thread, in order; null
 * for a cell it left alone), which settles within `wait` ms or is not waited for longer:
 * until then the updates that need a cell's form wait.
 */
export function takeFormsFrom(cells: readonly EditorCell[], forms: Promise<readonly (RuntimeCellForm | null)[]>, wait: number): Promise<void> {
  const taken = forms.then(
    (made) => {
      cells.forEach((cell, index) => {
        const form = made[index];
        if (form && !runtimeForms.has(cell)) runtimeForms.set(cell, form);
      });
    },
    () => {},
  );
  let timer: ReturnType<typeof setTimeout> | undefined;
  const waited = Promise.race([taken, new Promise<void>((resolve) => (timer = setTimeout(resolve, wait)))]).then(() => {
    clearTimeout(timer);
    if (formsComing === waited) formsComing = null;
  });
  formsComing = waited;
  return waited;
}

/** One element of the runtime page's "update" message, with the notebook's attached files. */
export type UpdateAction = ProtocolUpdateAction<NotebookFile>;

/** An operation of `diffNotebooks`; inserts and modifies carry the next cell, untranspiled. */
export type NotebookDiff =
  | { readonly type: 'remove'; readonly id: number }
  | { readonly type: 'modify'; readonly id: number; readonly cell: EditorCell }
  | { readonly type: 'move'; readonly id: number; readonly nextId: number | null }
  | { readonly type: 'insert'; readonly id: number; readonly cell: EditorCell; readonly nextId: number | null }
  | { readonly type: 'detachFile'; readonly file: NotebookFile }
  | { readonly type: 'attachFile'; readonly file: NotebookFile };

/** What the runtime page holds of a notebook. */
export type RuntimeNotebook = Pick<EditorNotebook, 'cells' | 'files' | 'theme'>;

/** The runtime page's copy before its first update: no cells, no files, no theme. */
export function emptyRuntimeNotebook(): EditorNotebook {
  return createEditorNotebook({ theme: '' });
}

/**
 * The operations that turn the runtime page's copy of `previous` into `next`, produced
 * one at a time. Applied in order, each `nextId` names a cell already in its final place
 * relative to the cells after it; cells whose content and place did not change get none.
 */
export function* diffNotebooks(previous: RuntimeNotebook, next: RuntimeNotebook): Generator<NotebookDiff> {
  if (keepsOrder(previous.cells, next.cells)) {
    // The common cases of an edit, a run or a report, and of a notebook sent a slice at a
    // time: cells added at the end go in before the ones after them, and of the others
    // only cells that are new objects can differ.
    for (let index = next.cells.length - 1; index >= previous.cells.length; index--) {
      const cell = next.cells[index];
      yield { type: 'insert', id: cell.id, cell, nextId: next.cells[index + 1]?.id ?? null };
    }
    for (let index = previous.cells.length - 1; index >= 0; index--) {
      const cell = next.cells[index];
      if (cell !== previous.cells[index] && needsModify(previous.cells[index], cell)) yield { type: 'modify', id: cell.id, cell };
    }
  } else {
    yield* reorderingDiff(previous, next);
  }
  if (next.files !== previous.files) {
    for (const file of previous.files) if (!next.files.has(file)) yield { type: 'detachFile', file };
    for (const file of next.files) if (!previous.files.has(file)) yield { type: 'attachFile', file };
  }
}

function* reorderingDiff(previous: RuntimeNotebook, next: RuntimeNotebook): Generator<NotebookDiff> {
  const order = new RuntimeOrder(previous.cells);
  const previousCells = new Map(previous.cells.map((cell) => [cell.id, cell]));
  const nextIds = new Set(next.cells.map((cell) => cell.id));
  for (const cell of previous.cells) {
    if (nextIds.has(cell.id)) continue;
    yield { type: 'remove', id: cell.id };
    order.unlink(cell.id);
  }
  for (let index = next.cells.length - 1; index >= 0; index--) {
    const cell = next.cells[index];
    const nextId = next.cells[index + 1]?.id ?? null;
    const old = previousCells.get(cell.id);
    if (old === undefined) {
      yield { type: 'insert', id: cell.id, cell, nextId };
      order.insertBefore(cell.id, nextId);
      continue;
    }
    if (needsModify(old, cell)) yield { type: 'modify', id: cell.id, cell };
    if (order.following(cell.id) !== nextId) {
      yield { type: 'move', id: cell.id, nextId };
      order.unlink(cell.id);
      order.insertBefore(cell.id, nextId);
    }
  }
}

/** True when `next` begins with the cells of `previous` (by id), in the same order. */
function keepsOrder(previous: readonly EditorCell[], next: readonly EditorCell[]): boolean {
  if (previous === next) return true;
  if (previous.length > next.length) return false;
  for (let index = 0; index < previous.length; index++) {
    if (previous[index] !== next[index] && previous[index].id !== next[index].id) return false;
  }
  return true;
}

/**
 * The update actions from `previous` to `next`: every inserted or modified cell
 * transpiled (a cell that fails becomes a body that throws its error when run), then
 * the editor heights that changed, then the theme. Throws `CompilerLoading` when a
 * TypeScript cell needs the compiler that is still loading.
 */
export function buildUpdateActions(
  previous: RuntimeNotebook,
  next: RuntimeNotebook,
  transpile: Transpile<EditorCell> = transpileHere,
): UpdateAction[] {
  const actions: UpdateAction[] = [];
  for (const operation of diffNotebooks(previous, next)) {
    if (operation.type === 'insert') {
      const { id, nextId, cell } = operation;
      const head = cell.author === undefined ? { type: 'insert' as const, id, nextId, mode: cell.mode } : { type: 'insert' as const, id, nextId, mode: cell.mode, author: cell.author };
      actions.push({ ...head, ...runtimeForm(cell, transpile) });
    } else if (operation.type === 'modify') {
      actions.push({ type: 'modify', id: operation.id, ...runtimeForm(operation.cell, transpile) });
    } else {
      actions.push(operation);
    }
  }
  if (keepsOrder(previous.cells, next.cells)) {
    next.cells.forEach((cell, index) => {
      const height = cell.editorHeight ?? 0;
      const old = previous.cells[index] as EditorCell | undefined;
      if (cell !== old && (old?.editorHeight ?? 0) !== height) actions.push({ type: 'resize', id: cell.id, height });
    });
  } else {
    const previousHeights = new Map(previous.cells.map((cell) => [cell.id, cell.editorHeight ?? 0]));
    for (const cell of next.cells) {
      const height = cell.editorHeight ?? 0;
      if ((previousHeights.get(cell.id) ?? 0) !== height) actions.push({ type: 'resize', id: cell.id, height });
    }
  }
  if (next.theme !== previous.theme) actions.push({ type: 'theme', theme: next.theme });
  return actions;
}

/**
 * Sends the runtime page one "update" for the change from `previous` to `next` (none
 * when nothing it holds changed), and asks it for a new title when the first cell
 * changed. Answers true when the runtime page's copy now follows `next`. False means the
 * update could not be sent: the runtime page has been asked to say hello again, and the
 * caller should keep `previous` as what was last sent, so the hello resends everything.
 * A promise means that nothing was sent because a TypeScript cell waits for the
 * compiler: the runtime page still holds `previous`, and the change is to be sent again
 * once the promise settles. (Sending the other cells first would show their dependants
 * failing on names the TypeScript cell is about to define.)
 */
export function sendNotebookUpdate(
  previous: RuntimeNotebook,
  next: RuntimeNotebook,
  workerMessage: WorkerMessageFunction,
  workerRequest: WorkerRequestFunction,
  dispatch: NotebookDispatch,
): boolean | Promise<void> {
  try {
    const actions = buildUpdateActions(previous, next);
    if (actions.length > 0) workerMessage({ type: 'update', actions } satisfies UpdateMessage<NotebookFile>);
  } catch (error) {
    if (error instanceof CompilerLoading) return error.loaded.catch(() => {});
    console.error('runtime update not sent; resynchronising:', error);
    try {
      workerMessage({ type: 'hello' });
    } catch {
      // The frame is gone; its next hello resends everything anyway.
    }
    return false;
  }
  if (firstCellChanged(previous.cells[0], next.cells[0])) requestTitle(next.cells[0], workerRequest, dispatch);
  return true;
}

/** True when the two first cells differ in what the runtime page derives a title from. */
export function firstCellChanged(a: EditorCell | undefined, b: EditorCell | undefined): boolean {
  return a?.id !== b?.id || a?.mode !== b?.mode || a?.value !== b?.value || a?.hidden !== b?.hidden || a?.run !== b?.run;
}

/** The longest title taken from the runtime page, which runs the notebook's own code. */
export const maxTitleLength = 256;

/** The body of a cell that fails to transpile: running it throws the same error. */
export function failingBody(error: unknown): string {
  if (error instanceof SyntaxError) return `() => { throw new SyntaxError(${JSON.stringify(error.message)}); }`;
  const message = error instanceof Error ? error.message : String(error);
  return `() => { throw new Error(${JSON.stringify('internal transpiler error: ' + message)}); }`;
}

/**
 * Transpiles `cells` ahead of the update that first sends them, while the page waits for
 * the runtime page anyway; a cell that waits for the compiler, or for the transpiler or
 * forms made elsewhere, is left for that update.
 */
export function prepareRuntimeForms(cells: readonly EditorCell[]): void {
  for (const cell of cells) {
    try {
      runtimeForm(cell, transpileHere);
    } catch (error) {
      if (!(error instanceof CompilerLoading)) throw error;
    }
  }
}

// The runtime form of each cell as the page holds it. A cell's form follows from the cell
// alone, and a changed cell is a new object, so each is transpiled once however often it
// is sent: every hello sends the whole notebook again.
const runtimeForms = new WeakMap<EditorCell, RuntimeCellForm>();

function runtimeForm(cell: EditorCell, transpile: Transpile<EditorCell>): RuntimeCellForm {
  const remembered = transpile === transpileHere;
  const known = remembered ? runtimeForms.get(cell) : undefined;
  if (known) return known;
  const form = transpiledForm(cell, transpile);
  if (remembered) runtimeForms.set(cell, form);
  return form;
}

/** The form of `cell` that the runtime page is sent; a cell that fails to transpile throws its error when run. */
export function transpiledForm<C extends Cell>(cell: C, transpile: Transpile<C>): RuntimeCellForm {
  if (!isCellMode(cell.mode)) return { body: '() => {}' };
  try {
    const transpiled = transpile(cell, { resolveLocalImports: true });
    const form: Record<string, unknown> = {};
    for (const field of transpiledFields) if (transpiled[field] !== undefined) form[field] = transpiled[field];
    return form as unknown as TranspiledCell;
  } catch (error) {
    if (error instanceof CompilerLoading) throw error;
    return { body: failingBody(error) };
  }
}

function needsModify(old: EditorCell, cell: EditorCell): boolean {
  if (modifyFields.some((field) => old[field] !== cell[field])) return true;
  if (old.run !== cell.run) return true;
  return cell.since !== undefined && (old.since === undefined || old.since.getTime() < cell.since.getTime());
}

const modifyFields = ['mode', 'value', 'hidden', 'output', 'database', 'format'] as const;

// Retitle answers can arrive out of order; only the newest request of a store counts.
const latestTitleRequest = new WeakMap<NotebookDispatch, number>();

function requestTitle(first: EditorCell | undefined, workerRequest: WorkerRequestFunction, dispatch: NotebookDispatch): void {
  const number = (latestTitleRequest.get(dispatch) ?? 0) + 1;
  latestTitleRequest.set(dispatch, number);
  const request = first === undefined ? { type: 'retitle' } : { type: 'retitle', id: first.id };
  let answer: Promise<{ readonly [field: string]: unknown }>;
  try {
    answer = workerRequest(request);
  } catch (error) {
    console.error('retitle request not sent:', error);
    return;
  }
  answer.then(
    ({ title }) => {
      if (latestTitleRequest.get(dispatch) !== number || typeof title !== 'string') return;
      dispatch({ type: 'title', title: capTitle(title) });
    },
    () => {},
  );
}

function capTitle(title: string): string {
  if (title.length <= maxTitleLength) return title;
  const cut = title.slice(0, maxTitleLength);
  // Never end on the first half of a surrogate pair.
  return /[\ud800-\udbff]$/.test(cut) ? cut.slice(0, -1) : cut;
}

// The runtime page's order as a doubly linked list, updated as operations are emitted.
class RuntimeOrder {
  private readonly after = new Map<number, number | null>();
  private readonly before = new Map<number, number | null>();
  private last: number | null = null;

  constructor(cells: readonly EditorCell[]) {
    cells.forEach((cell, index) => {
      this.after.set(cell.id, cells[index + 1]?.id ?? null);
      this.before.set(cell.id, cells[index - 1]?.id ?? null);
    });
    this.last = cells.at(-1)?.id ?? null;
  }

  following(id: number): number | null {
    return this.after.get(id) ?? null;
  }

  unlink(id: number): void {
    const previous = this.before.get(id) ?? null;
    const next = this.after.get(id) ?? null;
    if (previous !== null) this.after.set(previous, next);
    if (next !== null) this.before.set(next, previous);
    else this.last = previous;
    this.after.delete(id);
    this.before.delete(id);
  }

  insertBefore(id: number, nextId: number | null): void {
    const previous = nextId === null ? this.last : (this.before.get(nextId) ?? null);
    if (previous !== null) this.after.set(previous, id);
    if (nextId !== null) this.before.set(nextId, id);
    else this.last = id;
    this.before.set(id, previous);
    this.after.set(id, nextId);
  }
}
