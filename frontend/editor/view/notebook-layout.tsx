// The page layout: the column of cells laid over the runtime frame, the toolbar, and the
// room the assistant panel takes at the right edge while it is open. The panel itself is
// the page's to give: the assistant builds on the editor, so the editor never imports it.
import { Fragment, memo, useCallback, useRef, useState, type ComponentType, type CSSProperties, type ReactNode } from 'react';
import type { NotebookDispatch } from '../state/notebook-action.ts';
import type { EditorCell, EditorNotebook } from '../state/notebook-state.ts';
import { NotebookToolbar } from './notebook-toolbar.tsx';
import type { WorkerConfig } from '../runtime/runtime-bridge.ts';
import { RuntimeFrame } from '../runtime/runtime-frame.tsx';
import { isFocused } from '../state/cell-visibility.ts';
import { editorFocusAttribute } from '../code-editor/editor-focus-marks.ts';
import { CellView } from './cell-view.tsx';
import { InsertButton } from './insert-button.tsx';
import { NotebookTail } from './notebook-tail.tsx';
import { useGrowingCount } from './growing-count.ts';

export interface NotebookLayoutProps {
  readonly notebook: EditorNotebook;
  readonly dispatch: NotebookDispatch;
  readonly workerConfig?: WorkerConfig;
  /** The panel shown at the right edge while the assistant is open; none leaves only its room. */
  readonly assistant?: AssistantPanel;
}

/**
 * The assistant panel as the page hands it to the layout. It reads the notebook through
 * `notebook` when it needs it, so that changes of the notebook do not render it again.
 */
export type AssistantPanel = ComponentType<{ readonly notebook: () => EditorNotebook; readonly dispatch: NotebookDispatch }>;

/** The width the assistant panel takes while it is open. */
export const assistantPanelWidth = 'calc(var(--spacing) * 96)';

/** The whole notebook page; the padding keeps the page's flow clear of the assistant panel. */
export function NotebookLayout({ notebook, dispatch, workerConfig, assistant }: NotebookLayoutProps) {
  const sidebars = { '--sidebar-left': '0', '--sidebar-right': notebook.aiOpen ? assistantPanelWidth : '0' } as CSSProperties;
  const latest = useRef(notebook);
  latest.current = notebook;
  const current = useCallback(() => latest.current, []);
  return (
    <div className="group/notebook pl-(--sidebar-left) pr-(--sidebar-right)" style={sidebars} {...{ [editorFocusAttribute]: 'notebook' }}>
      <title>{notebook.title}</title>
      <main className="flex flex-col p-4 max-w-5xl mt-4 mx-auto">
        <NotebookView notebook={notebook} dispatch={dispatch} workerConfig={workerConfig} />
      </main>
      {notebook.readOnly ? null : <NotebookToolbar notebook={notebook} dispatch={dispatch} />}
      {notebook.aiOpen && assistant ? <AssistantSlot panel={assistant} notebook={current} dispatch={dispatch} /> : null}
    </div>
  );
}

/**
 * The column of cells over the runtime frame. The column lets pointer input through, so a
 * click outside the cells' editors, run bars and insert buttons reaches the output that
 * the runtime page draws underneath at the place of each cell's box. A big notebook's
 * cells are added a slice at a time, so the page answers while they appear.
 */
export function NotebookView({ notebook, dispatch, workerConfig }: NotebookLayoutProps) {
  const { cells, readOnly, order } = notebook;
  const count = useGrowingCount(cells.length);
  const last = cells.at(-1);
  const shown = count < cells.length ? cells.slice(0, count) : cells;
  // Each cell's row is made again only when its cell or its insert button's highlight
  // changed; React passes over the rows it is handed again at once.
  const [rows] = useState(() => new Map<number, Row>());
  const elements = shown.map((cell, index) => {
    const focus = isFocused(cell) || (index > 0 && isFocused(shown[index - 1]));
    const kept = rows.get(cell.id);
    const row =
      kept && kept.cell === cell && kept.focus === focus && kept.readOnly === readOnly && kept.order === order && kept.dispatch === dispatch
        ? kept
        : {
            cell, focus, readOnly, order, dispatch,
            element: (
              <Fragment key={cell.id}>
                {readOnly ? null : <InsertButton beforeId={cell.id} focus={focus} dispatch={dispatch} />}
                <CellView cell={cell} dispatch={dispatch} readOnly={readOnly} order={order} />
              </Fragment>
            ),
          };
    if (row !== kept) rows.set(cell.id, row);
    return row.element;
  });
  if (rows.size > shown.length) forgetRemoved(rows, shown);
  return (
    <div>
      {workerConfig ? <RuntimeFrame notebook={notebook} dispatch={dispatch} workerConfig={workerConfig} /> : null}
      <div className="my-[17px] relative z-0 pointer-events-none">
        {elements}
        {readOnly || shown !== cells ? null : <InsertButton focus={last !== undefined && isFocused(last)} dispatch={dispatch} />}
      </div>
      {readOnly || shown !== cells ? null : <NotebookTail dispatch={dispatch} />}
    </div>
  );
}

function forgetRemoved(rows: Map<number, Row>, cells: readonly EditorCell[]): void {
  const present = new Set(cells.map((cell) => cell.id));
  for (const id of rows.keys()) if (!present.has(id)) rows.delete(id);
}

/** A cell's row of the column as last made, with what it was made from. */
interface Row {
  readonly cell: EditorCell;
  readonly focus: boolean;
  readonly readOnly: boolean;
  readonly order: EditorNotebook['order'];
  readonly dispatch: NotebookDispatch;
  readonly element: ReactNode;
}

// Rendered again only when the panel, the notebook reader or the dispatch function change.
const AssistantSlot = memo(function AssistantSlot({ panel: Panel, notebook, dispatch }: { readonly panel: AssistantPanel; readonly notebook: () => EditorNotebook; readonly dispatch: NotebookDispatch }) {
  return <Panel notebook={notebook} dispatch={dispatch} />;
});
