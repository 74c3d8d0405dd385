// Creating a cell's code editor: what the cell view does to show one.
import { EditorState, type EditorSelection } from '@codemirror/state';
import { EditorView } from '@codemirror/view';
import { toEditorText } from '@quorvalent/notebook';
import { setCellContext, setCellMode } from './cell-context.ts';
import { editableCellEditorExtensions, readOnlyCellEditorExtensions } from './cell-editor-extensions.ts';
import type { NotebookDispatch } from '../state/notebook-action.ts';

/** What a new cell code editor starts from. */
export interface CellEditorOptions {
  /** The element the editor is appended to. */
  readonly parent: Element;
  readonly dispatch: NotebookDispatch;
  readonly id: number;
  readonly mode: string;
  readonly readOnly: boolean;
  /** A state the editor had before (text, selection, history, mode); it wins over `doc`. */
  readonly state?: EditorState;
  readonly doc?: string;
  readonly selection?: EditorSelection;
}

/** The extension set of a notebook that is read-only or not. */
export function cellEditorExtensionsFor(readOnly: boolean) {
  return readOnly ? readOnlyCellEditorExtensions : editableCellEditorExtensions;
}

/**
 * A new code editor for a cell, told its cell and mode in one transaction. A saved state
 * must have been made with the same extension set.
 */
export function createCellEditorView(options: CellEditorOptions): EditorView {
  const state =
    options.state ??
    EditorState.create({
      doc: toEditorText(options.doc ?? ''),
      selection: options.selection,
      extensions: cellEditorExtensionsFor(options.readOnly),
    });
  const view = new EditorView({ state, parent: options.parent });
  view.dispatch({ effects: [setCellContext.of({ dispatch: options.dispatch, id: options.id }), setCellMode.of(options.mode)] });
  return view;
}

/** Tells an open editor that its cell's mode changed. */
export function setCellEditorMode(view: EditorView, mode: string): void {
  view.dispatch({ effects: setCellMode.of(mode) });
}
