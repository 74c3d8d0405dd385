// A page for browser tests of the cell view and the toolbar: the real store, reducer,
// components, cell column and code editors in a stand-in of the page layout, over a stand-in of the
// runtime frame that counts the clicks reaching it. The runtime page's requests and the
// shell's save dialog are fakes the test answers.
import { undo } from '@codemirror/commands';
import { EditorSelection, Text } from '@codemirror/state';
import { useEffect } from 'react';
import { createRoot } from 'react-dom/client';
import '../../../shared/styles.css';
import { setTransport } from '../../../shared/shell/bridge.ts';
import { fromBase64 } from '../../../shared/shell/base64.ts';
import { FakeShell } from '../../../shared/testing/fake-shell.ts';
import { CellColumn } from '../../view/cell-column.tsx';
import { revealCell } from '../../view/cell-view.tsx';
import { saveExport } from '../../desktop/export-save.ts';
import type { NotebookAction, NotebookDispatch } from '../../state/notebook-action.ts';
import { notebookActions } from '../../state/notebook-actions.ts';
import type { EditorNotebook, EditorNotebookInit } from '../../state/notebook-state.ts';
import { useNotebook } from '../../state/notebook-store.ts';
import { getNotebookContext, type WorkerAnswer, type WorkerMessage } from '../../state/notebook-context.ts';
import { NotebookTail } from '../../view/notebook-tail.tsx';
import { NotebookToolbar } from '../../view/notebook-toolbar.tsx';

type Summary = Record<string, unknown>;

const actions: Summary[] = [];
const errors: string[] = [];
const seen = new WeakSet<object>();
let frameClicks = 0;

// Every applied action is recorded once (React may apply one action object twice when it
// rebases updates of different priorities).
const table = notebookActions as unknown as Record<string, (state: EditorNotebook, action: NotebookAction) => EditorNotebook>;
for (const [type, transition] of Object.entries(table)) {
  table[type] = (state, action) => {
    if (!seen.has(action)) {
      seen.add(action);
      actions.push(summarize(action));
    }
    return transition(state, action);
  };
}
const consoleError = console.error.bind(console);
console.error = (...args: unknown[]) => {
  errors.push(args.map(String).join(' '));
  consoleError(...args);
};

function summarize(action: NotebookAction): Summary {
  const summary: Summary = {};
  for (const [key, value] of Object.entries(action)) {
    if (key === 'state') summary.text = (value as { doc: { toString(): string } }).doc.toString();
    else if (key === 'states') summary.states = [...(value as Map<number, unknown>).keys()];
    else summary[key] = value;
  }
  return summary;
}

// The runtime page's requests wait until the test answers them.
const requests: { message: WorkerMessage; resolve: (answer: WorkerAnswer) => void }[] = [];
const workerRequest = (message: WorkerMessage) => new Promise<WorkerAnswer>((resolve) => requests.push({ message, resolve }));

// The native side: a scripted save dialog, and file writing only where the dialog pointed.
const shell = new FakeShell();
const dialogAnswers: (string | null)[] = [];
const picked = new Set<string>();
const written: Record<string, number[]> = {};
shell.commands['plugin:dialog|save'] = () => {
  const path = dialogAnswers.shift() ?? null;
  if (path !== null) picked.add(path);
  return path;
};
shell.commands['plugin:fs|write_file'] = ({ path, data }) => {
  if (!picked.has(String(path))) throw `forbidden path: ${String(path)}`;
  written[String(path)] = [...fromBase64(String(data))];
  return null;
};
shell.commands['plugin:dialog|message'] = () => null;
setTransport(shell.transport);

const host = { disableFilePicker: true, save: (file: { title: string; blob: Blob }) => saveExport(file) };

let current: { notebook: EditorNotebook; dispatch: NotebookDispatch } | null = null;

interface PageProps {
  readonly initial: EditorNotebookInit;
  readonly connected: boolean;
  /** Stands in for a change of the notebook's `readOnly`, which no action makes. */
  readonly readOnlyOverride?: boolean;
}

function Page({ initial, connected, readOnlyOverride }: PageProps) {
  const [state, dispatch] = useNotebook(initial, host);
  const notebook = readOnlyOverride === undefined ? state : { ...state, readOnly: readOnlyOverride };
  current = { notebook, dispatch };
  useEffect(() => {
    rendered = generation;
  });
  useEffect(() => {
    const context = getNotebookContext(dispatch)!;
    context.workerRequest = connected ? workerRequest : null;
  }, [dispatch, connected]);
  const { cells, readOnly } = notebook;
  return (
    <div className="group/notebook" data-editor-focus="notebook">
      <div className="absolute inset-0" onClick={() => frameClicks++} data-frame />
      <main className="flex flex-col p-4 max-w-5xl mt-4 mx-auto">
        <div>
          <CellColumn cells={cells} dispatch={dispatch} readOnly={readOnly} order={notebook.order} />
          {!readOnly && <NotebookTail dispatch={dispatch} />}
        </div>
      </main>
      {!readOnly && <NotebookToolbar notebook={notebook} dispatch={dispatch} />}
    </div>
  );
}

const root = createRoot(document.getElementById('root')!);
let generation = 0;
let rendered = 0;
let shown: PageProps | null = null;

/** A cell fixture as JSON: `autoedit` as a text, `autoselect` as [anchor, head] ranges, `cacheDate` in ms. */
type CellFixture = Record<string, unknown> & { autoedit?: string; autoselect?: [number, number][]; cacheDate?: number };

function fromFixture({ autoedit, autoselect, cacheDate, ...fields }: CellFixture) {
  return {
    ...fields,
    ...(cacheDate === undefined ? {} : { cacheDate: new Date(cacheDate) }),
    ...(autoedit === undefined ? {} : { autoedit: Text.of(autoedit.split('\n')) }),
    ...(autoselect === undefined ? {} : { autoselect: EditorSelection.create(autoselect.map(([a, h]) => EditorSelection.range(a, h))) }),
  };
}

function show(props: PageProps) {
  shown = props;
  root.render(<Page key={generation} {...props} />);
}

const view = (id: number) => {
  const editor = getNotebookContext(current!.dispatch)!.editorViews.get(id);
  if (!editor) throw new Error(`no open editor for cell ${id}`);
  return editor;
};

const cellView = {
  actions,
  errors,
  requests: () => requests.map((request) => request.message),
  dialogAnswers,
  written,
  frameClicks: () => frameClicks,
  /** True once the notebook of the last `load` has been drawn. */
  drawn: () => rendered === generation,
  /** Shows a new notebook (a new store), the runtime page connected unless told otherwise. */
  load(initial: Omit<EditorNotebookInit, 'cells'> & { cells: CellFixture[] }, { connected = true } = {}) {
    generation++;
    show({ initial: { ...initial, cells: initial.cells.map(fromFixture) } as EditorNotebookInit, connected });
  },
  setReadOnly: (readOnly: boolean) => show({ ...shown!, readOnlyOverride: readOnly }),
  /** Inserts text at the cursor as a program would, without focusing the editor. */
  insertText: (id: number, text: string) => view(id).dispatch(view(id).state.replaceSelection(text)),
  dispatch: (action: NotebookAction) => current!.dispatch(action),
  cells: () =>
    current!.notebook.cells.map(({ autoedit, autoselect, ...cell }) => ({
      ...cell,
      ...(autoedit ? { autoedit: autoedit.toString() } : {}),
      ...(autoselect ? { autoselect: autoselect.toJSON() } : {}),
    })),
  /** The ids of the open code editors, in id order. */
  openEditors: () => [...getNotebookContext(current!.dispatch)!.editorViews.keys()].sort((a, b) => a - b),
  text: (id: number) => view(id).state.doc.toString(),
  selection: (id: number) => view(id).state.selection.ranges.map((range) => [range.anchor, range.head]),
  hasFocus: (id: number) => view(id).hasFocus,
  undo: (id: number) => undo(view(id)),
  reveal: (id: number) => revealCell(id),
  /** The ids of the cells whose boxes are drawn, in page order. */
  drawnCells: () => [...document.querySelectorAll('[data-cell-id]')].map((box) => Number(box.getAttribute('data-cell-id'))),
  /** Answers a pending request; blobs are given as {title, type, bytes}. */
  answer(index: number, answer: Record<string, unknown>) {
    const { message, resolve } = requests[index];
    const blobs = answer.blobs as { title: string; type: string; bytes: number[] }[] | undefined;
    resolve({
      ...answer,
      key: String(message.key ?? index),
      ...(blobs ? { blobs: blobs.map(({ title, type, bytes }) => ({ title, blob: new Blob([new Uint8Array(bytes)], { type }) })) } : {}),
    });
  },
  clear() {
    actions.length = 0;
    errors.length = 0;
    requests.length = 0;
    frameClicks = 0;
  },
  /** Back to an empty page between tests. */
  reset() {
    root.render(null);
    rendered = 0;
    (document.activeElement as HTMLElement | null)?.blur?.();
    dialogAnswers.length = 0;
    picked.clear();
    for (const path of Object.keys(written)) delete written[path];
    cellView.clear();
  },
};


declare global {
  interface Window {
    cellView: typeof cellView;
  }
}
window.cellView = cellView;
document.body.dataset.ready = 'true';
