// The page layout: the column of cells laid over the runtime frame, the toolbar, and the
// room the assistant panel takes at the right edge while it is open. The panel itself is
// the page's to give: the assistant builds on the editor, so the editor never imports it.
import { memo, useCallback, useEffect, useRef, useState, type ComponentType } from 'react';
import type { NotebookDispatch } from '../state/notebook-action.ts';
import type { EditorNotebook } from '../state/notebook-state.ts';
import type { WorkerConfig } from '../runtime/runtime-bridge.ts';
import type { RuntimeStart } from '../runtime/runtime-start.ts';
import { RuntimeFrame, useCellsAfterRuntimeStart } from '../runtime/runtime-frame.tsx';
import { editorFocusAttribute } from '../code-editor/editor-focus-attributes.ts';
import { NotebookTail } from './notebook-tail.tsx';
import { loadFileNames } from '../state/file-names.ts';
import { sidebarVariables } from './sidebars.ts';

export interface NotebookLayoutProps {
  readonly notebook: EditorNotebook;
  readonly dispatch: NotebookDispatch;
  readonly workerConfig?: WorkerConfig;
  /** The runtime page's connection made before the page's components loaded, for the runtime frame to take over. */
  readonly runtimeStart?: RuntimeStart;
  /** The panel shown at the right edge while the assistant is open; none leaves only its room. */
  readonly assistant?: AssistantPanel;
}

/**
 * The assistant panel as the page hands it to the layout. It reads the notebook through
 * `notebook` when it needs it, so that changes of the notebook do not render it again.
 */
export type AssistantPanel = ComponentType<{ readonly notebook: () => EditorNotebook; readonly dispatch: NotebookDispatch }>;

// The cells and the toolbar load once the cells are to be drawn: the code editors, the editor
// library and the menus would only hold up the runtime page on the way to the first
// outputs, since it shares this page's thread. Not through a suspense boundary, which would
// hold back parts that are ready by its reveal throttle.
type NotebookParts = typeof import('./notebook-parts.ts');
let loadedParts: NotebookParts | null = null;
let loadingParts: Promise<NotebookParts> | null = null;

/** The parts once their module has loaded (starting the load when `wanted`); null until then. */
function useNotebookParts(wanted: boolean): NotebookParts | null {
  const [parts, setParts] = useState(() => loadedParts);
  useEffect(() => {
    if (!wanted || parts) return;
    let current = true;
    loadingParts ??= import('./notebook-parts.ts').then(
      (module) => (loadedParts = module),
      (error: unknown) => {
        // Asked for again at the next render that wants it.
        loadingParts = null;
        throw error;
      },
    );
    void loadingParts.then((loaded) => current && setParts(loaded));
    return () => {
      current = false;
    };
  }, [wanted, parts]);
  return parts;
}

/**
 * The whole notebook page; the padding keeps the page's flow clear of the assistant panel.
 * The toolbar comes with the cells: it acts on them, and its keys would act on a focused
 * cell whose code editor is not there yet.
 */
export function NotebookLayout({ notebook, dispatch, workerConfig, runtimeStart, assistant }: NotebookLayoutProps) {
  const sidebars = sidebarVariables(notebook.aiOpen);
  const latest = useRef(notebook);
  latest.current = notebook;
  const current = useCallback(() => latest.current, []);
  const [cellsShown, runtimeStarted] = useCellsAfterRuntimeStart(workerConfig !== undefined, notebook.cells, runtimeStart);
  const parts = useNotebookParts(cellsShown);
  // What the actions that name attached files need comes after the cells, off the way to them.
  useEffect(() => {
    if (parts) loadFileNames().catch((error: unknown) => console.error('file names not loaded:', error));
  }, [parts]);
  const drawn = cellsShown ? parts : null;
  return (
    <div className="group/notebook pl-(--sidebar-left) pr-(--sidebar-right)" style={sidebars} {...{ [editorFocusAttribute]: 'notebook' }}>
      <title>{notebook.title}</title>
      <main className="flex flex-col p-4 max-w-5xl mt-4 mx-auto">
        <NotebookView notebook={notebook} dispatch={dispatch} workerConfig={workerConfig} runtimeStart={runtimeStart} parts={drawn} onRuntimeStarted={runtimeStarted} />
      </main>
      {notebook.readOnly || !drawn ? null : <drawn.NotebookToolbar notebook={notebook} dispatch={dispatch} />}
      {notebook.aiOpen && assistant ? <AssistantSlot panel={assistant} notebook={current} dispatch={dispatch} /> : null}
    </div>
  );
}

interface NotebookViewProps extends Omit<NotebookLayoutProps, 'assistant'> {
  /** The cells' parts, once the cells are drawn; null before. */
  readonly parts: NotebookParts | null;
  /** Called at the runtime page's first report: its first outputs are on screen. */
  readonly onRuntimeStarted: () => void;
}

/**
 * The column of cells over the runtime frame. The column lets pointer input through, so a
 * click outside the cells' editors, run bars and insert buttons reaches the output that
 * the runtime page draws underneath at the place of each cell's box. It draws the cells
 * near the window (and those that need their view wherever they are), so a notebook of
 * any size shows at once and answers while its outputs come in.
 */
function NotebookView({ notebook, dispatch, workerConfig, runtimeStart, parts, onRuntimeStarted }: NotebookViewProps) {
  const { cells, readOnly, order } = notebook;
  return (
    <div>
      {workerConfig ? <RuntimeFrame notebook={notebook} dispatch={dispatch} workerConfig={workerConfig} start={runtimeStart} onStarted={onRuntimeStarted} /> : null}
      {parts ? <parts.CellColumn cells={cells} dispatch={dispatch} readOnly={readOnly} order={order} /> : null}
      {readOnly || !parts ? null : <NotebookTail dispatch={dispatch} />}
    </div>
  );
}

// Rendered again only when the panel, the notebook reader or the dispatch function change.
const AssistantSlot = memo(function AssistantSlot({ panel: Panel, notebook, dispatch }: { readonly panel: AssistantPanel; readonly notebook: () => EditorNotebook; readonly dispatch: NotebookDispatch }) {
  return <Panel notebook={notebook} dispatch={dispatch} />;
});
