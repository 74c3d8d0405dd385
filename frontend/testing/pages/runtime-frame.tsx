// A page for browser tests of the runtime frame and the layout: the real store, reducer,
// layout, assistant panel and bridge around a runtime page given by the address ("origin", "path"), with a
// host whose query and interpret adapters the test scripts.
import { createRoot } from 'react-dom/client';
import '../../shared/styles.css';
import { AgentPanel } from '../../assistant/agent-panel.tsx';
import { NotebookLayout } from '../../editor/view/notebook-layout.tsx';
import type { NotebookAction, NotebookDispatch } from '../../editor/state/notebook-action.ts';
import type { EditorNotebook } from '../../editor/state/notebook-state.ts';
import { useNotebook } from '../../editor/state/notebook-store.ts';
import { getNotebookContext, type NotebookHost, type WorkerAnswer, type WorkerMessage } from '../../editor/state/notebook-context.ts';
import { buildUpdateActions, emptyRuntimeNotebook } from '../../editor/runtime/runtime-sync.ts';
import type { WorkerConfig } from '../../editor/runtime/runtime-bridge.ts';
import { startRuntimeFrame } from '../../editor/runtime/runtime-frame-element.ts';
import { startRuntime, type RuntimeStart } from '../../editor/runtime/runtime-start.ts';
import { StoreStart } from '../../editor/state/store-start.ts';
import { startTranspileWorker } from '../../editor/runtime/transpile-worker-start.ts';
import { transpileFirstCells } from '../../editor/desktop/early-start.ts';
import { transpileCell, type RuntimeCellForm } from '@quorvalent/notebook';

const params = new URLSearchParams(location.search);
const origin = params.get('origin') ?? '';
const config: WorkerConfig = { origin, path: params.get('path') ?? 'fake.html', proxy: params.get('proxy') ?? '/proxy', root: `${origin}/L/` };
const initial = {
  title: 'First',
  readOnly: params.has('readOnly'),
  aiOpen: params.has('aiOpen'),
  // Big notebooks come through `window.harnessCells` (set before the page's scripts run): an address has no room for them.
  cells: JSON.parse(params.get('cells') ?? 'null') ?? (window as { harnessCells?: unknown }).harnessCells ?? [
    { id: 1, mode: 'js', value: '1' },
    { id: 2, mode: 'python', format: 'json', value: 'print(1)' },
  ],
};

type Behaviour = 'resolve' | 'reject' | 'throw' | 'hold';

const harness = {
  /** When (Date.now()) the runtime frame and the first cell box entered the document. */
  arrivals: { frame: null as number | null, cells: null as number | null },
  notebook: null as EditorNotebook | null,
  dispatch: null as NotebookDispatch | null,
  /** With "early": the store's beginning and the connection made before the editor rendered. */
  early: null as { store: StoreStart<NotebookHost>; runtime: RuntimeStart | null } | null,
  hostCalls: [] as unknown[][],
  behaviour: 'resolve' as Behaviour,
  answers: [] as WorkerAnswer[],
  send(action: NotebookAction) {
    harness.dispatch!(action);
  },
  connected(): boolean {
    return getNotebookContext(harness.dispatch!)?.workerRequest != null;
  },
  message(message: WorkerMessage) {
    getNotebookContext(harness.dispatch!)!.workerMessage!(message);
  },
  /** Sends a request; its answer, when it comes, is appended to `answers`. */
  request(message: WorkerMessage) {
    void getNotebookContext(harness.dispatch!)!.workerRequest!(message).then((answer) => harness.answers.push(answer));
  },
  /** The update that a hello should bring: the whole notebook from nothing. */
  expectedUpdate() {
    return buildUpdateActions(emptyRuntimeNotebook(), harness.notebook!);
  },
  /** With "early": the update that the start's hello should bring, the start's notebook from nothing. */
  expectedEarlyUpdate() {
    return buildUpdateActions(emptyRuntimeNotebook(), harness.early!.store.notebook, transpileCell);
  },
  /** With "early": the forms that the transpile worker answered with. */
  workerForms: null as Promise<readonly (RuntimeCellForm | null)[]> | null,
  /** With the behaviour "hold": ends the runs held so far, with success. */
  release() {
    for (const end of held.splice(0)) end();
  },
  /** A frame of another origin in this page, which the bridge must not listen to. */
  addFrame(src: string) {
    const frame = document.createElement('iframe');
    frame.id = 'stray';
    frame.src = src;
    document.body.append(frame);
  },
};

const held: (() => void)[] = [];

function run(kind: string, ...args: unknown[]): Promise<void> {
  harness.hostCalls.push([kind, ...args]);
  if (harness.behaviour === 'hold') return new Promise((end) => held.push(end));
  if (harness.behaviour === 'throw') throw new Error('thrown at once');
  if (harness.behaviour === 'reject') return Promise.reject(new Error('Notebook has not yet been saved'));
  return Promise.resolve();
}

const host: NotebookHost = {
  query: (database, strings, values) => run('query', database, strings, values),
  interpret: (mode, format, source) => run('interpret', mode, format, source),
};

function Page() {
  const [notebook, dispatch] = useNotebook(initial, host, harness.early?.store);
  harness.notebook = notebook;
  harness.dispatch = dispatch;
  return <NotebookLayout notebook={notebook} dispatch={dispatch} workerConfig={config} runtimeStart={harness.early?.runtime ?? undefined} assistant={AgentPanel} />;
}

declare global {
  interface Window {
    harness: typeof harness;
  }
}
window.harness = harness;
new MutationObserver(() => {
  const { arrivals } = harness;
  arrivals.frame ??= document.querySelector('#root iframe') ? Date.now() : null;
  arrivals.cells ??= document.querySelector('[data-cell-id]') ? Date.now() : null;
}).observe(document.getElementById('root')!, { childList: true, subtree: true });
// With "preloadCells" the module of the cells and the toolbar, which the layout loads once
// it draws them, is there before the page starts: what is timed is then when the layout
// draws the cells.
if (params.has('preloadCells')) await import('../../editor/view/notebook-parts.ts');
// With "startedFrame" the frame starts before the editor renders, as the editor page's entry
// starts it; with "startedFrame=loaded" the editor renders only once its page has loaded,
// with "startedFrame=hello" once its page has said hello (to nobody).
if (params.has('startedFrame')) {
  startRuntimeFrame(config, document.getElementById('root')!);
  const started = document.querySelector<HTMLIFrameElement>('#root > iframe')!;
  const wait = params.get('startedFrame');
  if (wait === 'loaded') await new Promise((loaded) => started.addEventListener('load', loaded, { once: true }));
  if (wait === 'hello') {
    await new Promise<void>((said) =>
      addEventListener('message', (event) => event.source === started.contentWindow && (event.data as { type?: unknown })?.type === 'hello' && said()),
    );
  }
}
// With "early" the page answers the started frame's runtime page before the editor renders,
// as the editor page's first script does, and renders once that page has reported.
if (params.has('early')) {
  startRuntimeFrame(config, document.getElementById('root')!);
  const store = new StoreStart(initial, host);
  // The first cells transpiled by the worker, as the editor page's first script has them.
  const worker = startTranspileWorker();
  if (worker) harness.workerForms = transpileFirstCells(store.notebook.cells, worker);
  await new Promise<void>((reported) => (harness.early = { store, runtime: startRuntime(config, store, reported) }));
}
createRoot(document.getElementById('editor')!).render(<Page />);
