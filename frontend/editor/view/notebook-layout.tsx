// The page layout: the column of cells laid over the runtime frame, the toolbar, and the
// room the assistant panel takes at the right edge while it is open. The panel itself is
// the page's to give: the assistant builds on the editor, so the editor never imports it.
import { memo, useCallback, useEffect, useLayoutEffect, useRef, useState, type ComponentType, type CSSProperties } from 'react';
import type { NotebookDispatch } from '../state/notebook-action.ts';
import type { EditorNotebook } from '../state/notebook-state.ts';
import { getNotebookContext } from '../state/notebook-store.ts';
import { NotebookToolbar } from './notebook-toolbar.tsx';
import type { WorkerConfig } from '../runtime/runtime-bridge.ts';
import { RuntimeFrame, useCellsAfterRuntimeStart } from '../runtime/runtime-frame.tsx';
import { editorFocusAttribute } from '../code-editor/editor-focus-attributes.ts';
import { NotebookTail } from './notebook-tail.tsx';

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

// The cells with their code editors, the editor library and the menus load once the cells are
// to be drawn: on the way to the first outputs they would only hold up the runtime page,
// which shares this page's thread. Not through a suspense boundary, which would hold
// back a column that is ready by its reveal throttle.
type CellColumnType = typeof import('./cell-column.tsx').CellColumn;
let loadedColumn: CellColumnType | null = null;
let loadingColumn: Promise<CellColumnType> | null = null;

/** The cell column once its module has loaded (starting the load when `wanted`); null until then. */
function useCellColumn(wanted: boolean): CellColumnType | null {
  const [column, setColumn] = useState(() => loadedColumn);
  useEffect(() => {
    if (!wanted || column) return;
    let current = true;
    loadingColumn ??= import('./cell-column.tsx').then(
      (module) => (loadedColumn = module.CellColumn),
      (error: unknown) => {
        // Asked for again at the next render that wants it.
        loadingColumn = null;
        throw error;
      },
    );
    void loadingColumn.then((loaded) => current && setColumn(() => loaded));
    return () => {
      current = false;
    };
  }, [wanted, column]);
  return column;
}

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
 * the runtime page draws underneath at the place of each cell's box. It draws the cells
 * near the window (and those that need their view wherever they are), so a notebook of
 * any size shows at once and answers while its outputs come in.
 */
export function NotebookView({ notebook, dispatch, workerConfig }: NotebookLayoutProps) {
  const { cells, readOnly, order } = notebook;
  const [cellsShown, runtimeStarted] = useCellsAfterRuntimeStart(workerConfig !== undefined, cells);
  const CellColumn = useCellColumn(cellsShown);
  return (
    <div>
      {workerConfig ? <RuntimeFrame notebook={notebook} dispatch={dispatch} workerConfig={workerConfig} onStarted={runtimeStarted} /> : null}
      {cellsShown && CellColumn ? (
        <>
          <CellColumn cells={cells} dispatch={dispatch} readOnly={readOnly} order={order} />
          {readOnly ? null : <NotebookTail dispatch={dispatch} />}
        </>
      ) : (
        <CellsToCome dispatch={dispatch} />
      )}
    </div>
  );
}

/** Stands where the cells will be drawn, and tells the store they are still to come. */
function CellsToCome({ dispatch }: { readonly dispatch: NotebookDispatch }) {
  useLayoutEffect(() => {
    const context = getNotebookContext(dispatch);
    if (!context) return;
    context.cellsToCome = true;
    return () => {
      context.cellsToCome = false;
    };
  }, [dispatch]);
  return null;
}

// Rendered again only when the panel, the notebook reader or the dispatch function change.
const AssistantSlot = memo(function AssistantSlot({ panel: Panel, notebook, dispatch }: { readonly panel: AssistantPanel; readonly notebook: () => EditorNotebook; readonly dispatch: NotebookDispatch }) {
  return <Panel notebook={notebook} dispatch={dispatch} />;
});
