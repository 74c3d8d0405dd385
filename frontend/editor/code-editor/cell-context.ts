// What a cell code editor knows of its cell: the notebook's dispatch function with the
// cell's id, and the cell's mode. Both live in the editor state, so a saved state keeps them.
import { StateEffect, StateField, type EditorState, type StateEffectType, type Transaction } from '@codemirror/state';
import type { NotebookDispatch } from '../state/notebook-action.ts';

/** The notebook's dispatch function and the id of the cell the editor belongs to. */
export interface CellContext {
  readonly dispatch: NotebookDispatch;
  readonly id: number;
}

/** Tells an editor its cell; the host sends it right after creating the view. */
export const setCellContext = StateEffect.define<CellContext>();

/** Tells an editor its cell's mode; the host sends it on creation and on every mode change. */
export const setCellMode = StateEffect.define<string>();

/** The editor's cell context; null until `setCellContext` arrives. */
export const cellContextField = StateField.define<CellContext | null>({
  create: () => null,
  update: (value, tr) => lastEffectValue(tr, setCellContext, value),
});

/** The editor's cell mode; null until `setCellMode` arrives. */
export const cellModeField = StateField.define<string | null>({
  create: () => null,
  update: (value, tr) => lastEffectValue(tr, setCellMode, value),
});

/** The cell context of a state, or null for a state without one (or without the field). */
export function getCellContext(state: EditorState): CellContext | null {
  return state.field(cellContextField, false) ?? null;
}

/** The cell mode of a state, or null. */
export function getCellMode(state: EditorState): string | null {
  return state.field(cellModeField, false) ?? null;
}

/** The value of the transaction's last effect of a type, else `value`. */
export function lastEffectValue<T, V>(tr: Transaction, type: StateEffectType<T>, value: T | V): T | V {
  for (const effect of tr.effects) if (effect.is(type)) value = effect.value;
  return value;
}
