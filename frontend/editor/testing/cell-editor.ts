// Test helpers for cell editor commands: states written with their selection marked
// ("|" a cursor, "«…»" a range from « to »), a recording notebook dispatch, and a runner.
import { EditorSelection, EditorState, type Extension, type StateCommand, type Transaction } from '@codemirror/state';
import { cellContextField, cellModeField, setCellContext, setCellMode } from '../code-editor/cell-context.ts';
import type { NotebookAction } from '../state/notebook-action.ts';

/** A state of the marked text, in a cell of the id and mode, whose actions go to `actions`. */
export function cellState(marked: string, { mode = 'js', id = 1, extensions = [] as Extension } = {}) {
  const actions: NotebookAction[] = [];
  const { doc, ranges } = unmark(marked);
  const state = EditorState.create({
    doc,
    selection: EditorSelection.create(ranges.length ? ranges : [EditorSelection.cursor(0)]),
    extensions: [EditorState.allowMultipleSelections.of(true), cellContextField, cellModeField, extensions],
  }).update({ effects: [setCellContext.of({ dispatch: (action) => actions.push(action), id }), setCellMode.of(mode)] }).state;
  return { state, actions };
}

/** Runs a command on the marked text: whether it handled the key, the text after it, and the actions it sent. */
export function runCommand(command: StateCommand, marked: string, options?: Parameters<typeof cellState>[1]) {
  const { state, actions } = cellState(marked, options);
  const transactions: Transaction[] = [];
  let current = state;
  const handled = command({ state, dispatch: (tr) => { transactions.push(tr); current = tr.state; } });
  return { handled, after: mark(current), actions, transactions, state: current };
}

/** The state's text with its selection marked. */
export function mark(state: EditorState): string {
  const doc = state.doc.toString();
  const inserts: [number, string][] = [];
  for (const range of state.selection.ranges) {
    if (range.empty) inserts.push([range.head, '|']);
    else inserts.push([range.anchor, '«'], [range.head, '»']);
  }
  inserts.sort((a, b) => b[0] - a[0] || (a[1] === '«' ? 1 : -1));
  let text = doc;
  for (const [position, sign] of inserts) text = text.slice(0, position) + sign + text.slice(position);
  return text;
}

function unmark(marked: string) {
  const ranges = [];
  let doc = '';
  let anchor = -1;
  for (const char of marked) {
    if (char === '|') ranges.push(EditorSelection.cursor(doc.length));
    else if (char === '«' || char === '»') {
      if (anchor < 0) anchor = doc.length;
      else {
        ranges.push(char === '»' ? EditorSelection.range(anchor, doc.length) : EditorSelection.range(doc.length, anchor));
        anchor = -1;
      }
    } else doc += char;
  }
  return { doc, ranges };
}
