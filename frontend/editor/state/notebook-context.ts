// The per-store context through which page components reach the host, the open code
// editors and the runtime page, found by the store's dispatch function.
import type { EditorView } from '@codemirror/view';
import type { CellEditorState, NotebookAction, NotebookDispatch } from './notebook-action.ts';

/** A message to the runtime page. */
export interface WorkerMessage {
  readonly type: string;
  readonly [field: string]: unknown;
}

/** A message from the runtime page answering a request; it repeats the request's `key`. */
export interface WorkerAnswer {
  readonly type?: string;
  readonly key: string;
  readonly [field: string]: unknown;
}

/** Sends a one-way message to the runtime page. */
export type WorkerMessageFunction = (message: WorkerMessage) => void;

/** Sends a request to the runtime page and yields its whole answer. */
export type WorkerRequestFunction = (message: WorkerMessage) => Promise<WorkerAnswer>;

/** What the page's host provides to the editor (on the desktop, the desktop host plus the agent origin). */
export interface NotebookHost {
  readonly disableFilePicker?: boolean;
  readonly save?: (file: { readonly title: string; readonly blob: Blob }) => Promise<void>;
  readonly query?: (database: string, strings: readonly string[], params?: readonly unknown[]) => Promise<void>;
  readonly interpret?: (mode: string, format: string | undefined, source: string) => Promise<void>;
  readonly getAgentHeaders?: () => Record<string, string> | Promise<Record<string, string>>;
  readonly requiresAnthropicApiKey?: boolean;
  readonly getAnthropicApiKey?: () => Promise<string | undefined>;
  readonly setAnthropicApiKey?: (key: string | null) => Promise<void>;
  readonly agentOrigin?: string;
}

/** One store's context: the host's members, the open code editors and the runtime page's functions. */
export type NotebookContext<Host extends object = NotebookHost> = Host & {
  /** The open code editor of each cell that has one. */
  readonly editorViews: Map<number, EditorView>;
  /** Null until the runtime page says hello, and again once its frame is gone. */
  workerMessage: WorkerMessageFunction | null;
  /** Null until the runtime page says hello, and again once its frame is gone. */
  workerRequest: WorkerRequestFunction | null;
};

/** Gives `dispatch` a new context from the members of `implementation`, once: a later call keeps the first. */
export function createNotebookContext<Host extends object>(dispatch: NotebookDispatch, implementation: Host): NotebookContext<Host> {
  let context = contexts.get(dispatch);
  if (!context) contexts.set(dispatch, (context = { ...implementation, editorViews: new Map(), workerMessage: null, workerRequest: null }));
  return context as NotebookContext<Host>;
}

/** Makes `context` that of `dispatch` as well, for a store that takes over from what began before it. */
export function shareNotebookContext(dispatch: NotebookDispatch, context: NotebookContext<object>): void {
  if (!contexts.has(dispatch)) contexts.set(dispatch, context);
}

/** The context of a store's dispatch function; undefined for any other function. */
export function getNotebookContext<Host extends object = NotebookHost>(dispatch: NotebookDispatch): NotebookContext<Host> | undefined {
  return contexts.get(dispatch) as NotebookContext<Host> | undefined;
}

/** A snapshot of every open code editor's state by cell id, for the actions that take `states`. */
export function getEditorStates(dispatch: NotebookDispatch): Map<number, CellEditorState> {
  const views = contexts.get(dispatch)?.editorViews ?? new Map<number, EditorView>();
  return new Map([...views].map(([id, view]) => [id, view.state]));
}

const contexts = new WeakMap<(action: NotebookAction) => void, NotebookContext<object>>();
