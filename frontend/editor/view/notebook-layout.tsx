// The page layout: the column of cells laid over the runtime frame, the toolbar, and the
// room the assistant panel takes at the right edge while it is open. The panel itself is
// the page's to give: the assistant builds on the editor, so the editor never imports it.
import { memo, useCallback, useRef, type ComponentType, type CSSProperties } from 'react';
import type { NotebookDispatch } from '../state/notebook-action.ts';
import type { EditorNotebook } from '../state/notebook-state.ts';
import { NotebookToolbar } from './notebook-toolbar.tsx';
import type { WorkerConfig } from '../runtime/runtime-bridge.ts';
import { RuntimeFrame, useCellsAfterRuntimeStart } from '../runtime/runtime-frame.tsx';
import { editorFocusAttribute } from '../code-editor/editor-focus-marks.ts';
import { CellColumn } from './cell-column.tsx';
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
  return (
    <div>
      {workerConfig ? <RuntimeFrame notebook={notebook} dispatch={dispatch} workerConfig={workerConfig} onStarted={runtimeStarted} /> : null}
      {cellsShown ? <CellColumn cells={cells} dispatch={dispatch} readOnly={readOnly} order={order} /> : null}
      {readOnly || !cellsShown ? null : <NotebookTail dispatch={dispatch} />}
    </div>
  );
}

// Rendered again only when the panel, the notebook reader or the dispatch function change.
const AssistantSlot = memo(function AssistantSlot({ panel: Panel, notebook, dispatch }: { readonly panel: AssistantPanel; readonly notebook: () => EditorNotebook; readonly dispatch: NotebookDispatch }) {
  return <Panel notebook={notebook} dispatch={dispatch} />;
});
