// The editor area of a cell: it opens the cell's code editor while the editor is shown and
// closes it otherwise (keeping its state, so that text, selection and undo history come
// back), applies the cell's one-shot edit, selection and focus requests, reports the
// area's height, and runs the blur rule when the cell is left. What a closed editor leaves
// behind is kept per store, so it outlives this component when the column stops drawing
// the cell far from the window.
import { EditorSelection, type EditorState } from '@codemirror/state';
import type { EditorView } from '@codemirror/view';
import { isBlank, toEditorText } from '@quorvalent/notebook';
import { useLayoutEffect, useRef, type RefObject } from 'react';
import { twMerge } from 'tailwind-merge';
import { CellFooter } from './cell-footer.tsx';
import { CellModeMenu, useMenuCell } from './cell-mode-menu.tsx';
import { createCellEditorView, setCellEditorMode } from '../code-editor/cell-editor-view.ts';
import { editorFocusAttribute } from '../code-editor/editor-focus-attributes.ts';
import { markEditorFocus } from '../code-editor/editor-focus-marks.ts';
import { editorMemory, type SavedEditor } from './editor-memory.ts';
import { hasOutput, isActive, isEditorShown, isFocused } from '../state/cell-visibility.ts';
import type { NotebookDispatch } from '../state/notebook-action.ts';
import type { EditorCell, EditorNotebook } from '../state/notebook-state.ts';
import { getNotebookContext } from '../state/notebook-context.ts';

export interface CellEditorPaneProps {
  readonly cell: EditorCell;
  readonly dispatch: NotebookDispatch;
  readonly readOnly: boolean;
  readonly order: EditorNotebook['order'];
  /** True while the cell is still in the notebook; deferred actions check it. */
  readonly present?: RefObject<boolean>;
}

/** The one-shot requests an open editor has already applied, by identity. */
interface Applied {
  autoedit?: EditorCell['autoedit'];
  autoselect?: EditorCell['autoselect'];
  autofocus: number;
  mode: string;
}

/** The cell's editor area with its mode menu, footer and code editor. */
export function CellEditorPane({ cell, dispatch, readOnly, order, present }: CellEditorPaneProps) {
  const shown = isEditorShown(cell);
  const active = isActive(cell);
  const output = hasOutput(cell);
  const area = useRef<HTMLDivElement>(null);
  const box = useRef<HTMLDivElement>(null);
  const view = useRef<EditorView | null>(null);
  const memory = editorMemory(dispatch);
  const applied = useRef<Applied>({ autofocus: 0, mode: cell.mode });
  // The effects below run on changes of a few fields only, but read the cell as it is now.
  const latest = useRef(cell);
  latest.current = cell;
  const menuCell = useMenuCell(cell);

  // The area's height while the editor is shown, built or not; "no height" once it is not.
  // A view that goes away while its editor is still shown (the column no longer draws it)
  // leaves the height, so that what the runtime page draws below it stays in place.
  useLayoutEffect(() => {
    if (!shown) return;
    const { id } = latest.current;
    return observeHeight(area.current!, (height) => dispatch({ type: 'editorResize', id, height }), () => !isEditorShown(latest.current));
  }, [cell.id, shown, dispatch]);

  // Opening and closing. Layout effects, so that the editor exists before the follow-ups
  // and the blur rule of the same update run, and before the page is painted.
  useLayoutEffect(() => {
    if (!shown) return;
    const current = latest.current;
    const context = getNotebookContext(dispatch);
    const kept = usableSavedState(memory.get(current.id), current, readOnly);
    memory.delete(current.id);
    const editor = createCellEditorView({
      parent: box.current!,
      dispatch,
      id: current.id,
      mode: current.mode,
      readOnly,
      state: kept,
      doc: current.autoedit?.toString() ?? current.value,
      // A replaced document leaves the cursor after the text unless a selection comes with it.
      selection: current.autoselect ?? (current.autoedit ? EditorSelection.single(current.autoedit.length) : undefined),
    });
    view.current = editor;
    applied.current = {
      autoedit: kept ? undefined : current.autoedit,
      autoselect: kept ? undefined : current.autoselect,
      autofocus: current.autofocus,
      mode: current.mode,
    };
    if (!kept) {
      // A pending edit that the editor opens with is a change of the text like any other, so a
      // text that differs from the cell's value leaves the cell dirty and commits on leaving.
      if (current.autoedit) {
        if (current.autoedit.toString() !== current.value) dispatch({ type: 'dirty', id: current.id, state: editor.state });
        dispatch({ type: 'autoedited', id: current.id });
      }
      if (current.autoselect) dispatch({ type: 'autoselected', id: current.id });
    }
    if (isFocused(current)) editor.focus();
    context?.editorViews.set(current.id, editor);
    followUp(editor, latest.current, applied.current, dispatch);
    return () => {
      if (context?.editorViews.get(current.id) === editor) context.editorViews.delete(current.id);
      memory.set(current.id, { state: editor.state, readOnly });
      markEditorFocus(editor, true);
      editor.destroy();
      view.current = null;
    };
  }, [cell.id, readOnly, shown, dispatch, memory]);

  // The requests that come with later versions of the cell.
  useLayoutEffect(() => {
    if (view.current) followUp(view.current, latest.current, applied.current, dispatch);
  }, [cell.autoedit, cell.autoselect, cell.autofocus, cell.mode, dispatch]);

  // The blur rule: leaving a blank cell removes it, leaving an edited one commits it. Read-only
  // notebooks lose no cell, since nothing could be typed into them to begin with.
  useLayoutEffect(() => {
    const current = latest.current;
    if (isActive(current)) return;
    const state = view.current?.state;
    if (isBlank(state ? state.doc : current.value)) {
      if (!readOnly) dispatch({ type: 'remove', id: current.id });
    } else if (current.dirty && state) {
      dispatch({ type: 'commit', id: current.id, state });
    }
    // `readOnly` is read, not watched: the rule runs when the cell's own state changes.
  }, [active, cell.dirty, shown, dispatch]);

  const spacer = output && shown ? <div className="h-1" /> : null;
  return (
    <div
      ref={area}
      {...{ [editorFocusAttribute]: 'cell' }}
      className={twMerge(
        'absolute w-full pointer-events-auto group font-mono text-sm/[21px]',
        'min-h-px',
        cell.dirty && 'cell-dirty',
        isFocused(cell) && 'cell-autofocus',
      )}
      style={{ top: order === 'worker' ? (cell.workerHeight ?? 1) : 0 }}
    >
      {order === 'worker' && spacer}
      <div ref={box} className="flex flex-col-reverse bg-gray-50 group-data-editor-focused:bg-blue-50 rounded-md relative">
        {shown && <CellFooter cell={cell} dispatch={dispatch} readOnly={readOnly} />}
        {shown && <CellModeMenu cell={menuCell} dispatch={dispatch} readOnly={readOnly} present={present} />}
      </div>
      {order === 'editor' && spacer}
    </div>
  );
}

/**
 * A kept editor state, unless it was made for the other extension set, or its text no
 * longer matches a cell that holds no edit (its value changed while the editor was closed).
 */
function usableSavedState(saved: SavedEditor | undefined, cell: EditorCell, readOnly: boolean): EditorState | undefined {
  if (saved === undefined || saved.readOnly !== readOnly) return undefined;
  if (!cell.dirty && !saved.state.doc.eq(cell.autoedit ?? toEditorText(cell.value))) return undefined;
  return saved.state;
}

/** Applies, in order, the cell's new edit, selection, focus request and mode to its open editor. */
function followUp(editor: EditorView, cell: EditorCell, applied: Applied, dispatch: NotebookDispatch): void {
  if (cell.autoedit && cell.autoedit !== applied.autoedit) {
    applied.autoedit = cell.autoedit;
    editor.dispatch({
      changes: { from: 0, to: editor.state.doc.length, insert: cell.autoedit },
      selection: EditorSelection.cursor(cell.autoedit.length),
    });
    dispatch({ type: 'autoedited', id: cell.id });
  }
  if (cell.autoselect && cell.autoselect !== applied.autoselect) {
    applied.autoselect = cell.autoselect;
    editor.dispatch({ selection: cell.autoselect });
    dispatch({ type: 'autoselected', id: cell.id });
  }
  if (cell.autofocus !== applied.autofocus) {
    // A cell that comes to be focused while its editor already has the keyboard was focused
    // by the editor itself (a click, a Tab), where the cursor is in sight: nothing to do. A
    // request again while it is focused (the cell moved) scrolls it back into sight.
    const fromEditor = applied.autofocus === 0 && editor.hasFocus;
    applied.autofocus = cell.autofocus;
    if (cell.autofocus !== 0 && !fromEditor) {
      editor.focus();
      editor.dispatch({ scrollIntoView: true });
    }
  }
  if (cell.mode !== applied.mode) {
    applied.mode = cell.mode;
    setCellEditorMode(editor, cell.mode);
  }
}

/**
 * Reports the element's height in whole pixels whenever it changes, starting with the
 * first observation; stopping reports "no height" once, if a height was reported and
 * `closing` says the editor is closing (not just leaving the page with its height kept).
 */
function observeHeight(element: HTMLElement, report: (height: number | undefined) => void, closing: () => boolean): () => void {
  let last: number | undefined;
  const observer = new ResizeObserver(() => {
    const height = element.offsetHeight;
    if (height === last) return;
    last = height;
    report(height);
  });
  observer.observe(element);
  return () => {
    observer.disconnect();
    if (last !== undefined && closing()) report(undefined);
  };
}
