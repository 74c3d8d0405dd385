// The editor's end of the conversation with the runtime page, which evaluates the cells
// and draws their outputs in a sandboxed frame of another origin. Messages are accepted
// only from that frame's window and origin; every message goes to that origin alone.
import { isFiniteNumber, isProtocolMessage, isRequestAnswer, isResizeList, isStatusList, type EditorMessage, type ReceivedMessage } from '@quorvalent/notebook';
import { openLink } from '../../shared/open-link.ts';
import { confirm } from '../../shared/shell/index.ts';
import { OpenLimiter } from './open-limiter.ts';
import type { NotebookDispatch } from '../state/notebook-action.ts';
import type { EditorNotebook } from '../state/notebook-state.ts';
import { getNotebookContext, type NotebookContext, type NotebookHost, type WorkerAnswer, type WorkerMessage } from '../state/notebook-context.ts';
import { emptyRuntimeNotebook, prepareRuntimeForms, sendNotebookUpdate } from './runtime-sync.ts';

/** The runtime page's configuration, as `get_worker_config` answers it. */
export interface WorkerConfig {
  /** The runtime page's origin ("http://localhost:" and the resource server's port). */
  readonly origin: string;
  /** The runtime page's path under `origin` ("index.html"). */
  readonly path: string;
  /** The user-content fetch proxy. */
  readonly proxy: string;
  /** Where the notebook's own folder is served. */
  readonly root: string;
}

/** What the bridge needs of the page around it. */
export interface RuntimeBridgeOptions {
  readonly frame: HTMLIFrameElement;
  readonly config: WorkerConfig;
  readonly dispatch: NotebookDispatch;
  /** The notebook as the runtime page's copy stands; kept across bridges of one frame. */
  readonly lastSent: { current: EditorNotebook };
  /** The newest notebook, which a hello sends in full. */
  readonly latest: () => EditorNotebook;
  /** Told at every hello (true) and at stop (false). */
  readonly onReady?: (ready: boolean) => void;
  /** Told at every report of heights and states from the runtime page. */
  readonly onReport?: () => void;
  /** The element whose background follows the runtime page's theme. */
  readonly root?: HTMLElement | null;
  /**
   * For a frame whose page began to load before the bridge was made: whether that page's
   * hello came before the bridge listened. The bridge answers it as it starts; a page that
   * has not said it yet says it later.
   */
  readonly heardHello?: () => boolean;
}

/**
 * One connection to the runtime page in a frame, for one configuration and dispatch
 * function. `start` listens, `stop` forgets everything; `notebookChanged` follows the
 * notebook after every change.
 */
export class RuntimeBridge {
  private readonly pending = new Map<string, (answer: WorkerAnswer) => void>();
  private readonly context: NotebookContext<NotebookHost>;
  private readonly opener = new OpenLimiter(openLink, (question) => confirm(question));
  private listening = false;
  // The task that sends the next slice of a notebook too big for one update.
  private nextSlice: ReturnType<typeof setTimeout> | null = null;
  // An update waits for the TypeScript compiler; the newest notebook goes once it has loaded.
  private awaitingCompiler = false;
  // The task that transpiles the next cells of the first update before the hello asks for it.
  private nextPrepared: ReturnType<typeof setTimeout> | null = null;
  // The runtime page's starts (hellos answered). A run asked for by a page that has started
  // again since is not answered: the ids of its requests are the new page's own as well,
  // and its answer would end the new page's run of the same cell.
  private starts = 0;

  constructor(private readonly options: RuntimeBridgeOptions) {
    this.context = getContext(options.dispatch);
  }

  /** Installs the listener; asks an already loaded runtime page to say hello again. */
  start(): void {
    if (this.listening) return;
    this.listening = true;
    window.addEventListener('message', this.onMessage);
    // A frame that is still loading shows an empty document of ours; the runtime page
    // says hello by itself once it has loaded.
    const { frame, heardHello } = this.options;
    if (heardHello) {
      if (heardHello()) return this.hello();
    } else if (frame.contentWindow && frame.contentDocument === null) this.post({ type: 'hello' });
    this.prepare(0);
  }

  /** Stops listening; requests still waiting are never answered. */
  stop(): void {
    if (!this.listening) return;
    this.listening = false;
    window.removeEventListener('message', this.onMessage);
    this.pending.clear();
    this.cancelSlice();
    this.cancelPreparing();
    if (this.context.workerMessage === this.workerMessage) this.context.workerMessage = null;
    if (this.context.workerRequest === this.workerRequest) this.context.workerRequest = null;
    this.options.onReady?.(false);
  }

  /** Sends the change from what the runtime page holds to `next`, once it has said hello. */
  notebookChanged(next: EditorNotebook): void {
    const { lastSent } = this.options;
    if (!this.connected()) {
      lastSent.current = next;
      return;
    }
    if (next === lastSent.current) return;
    this.send(lastSent.current, next);
  }

  /**
   * Sends the update from `previous` to `next`, or, when `next` has many more cells, to a
   * first slice of it, and the rest in later tasks: transpiling thousands of cells at once
   * would hold the page for as long.
   */
  private send(previous: EditorNotebook, next: EditorNotebook): void {
    this.cancelSlice();
    if (this.awaitingCompiler) return;
    const target = next.cells.length > previous.cells.length + updateSlice ? { ...next, cells: next.cells.slice(0, previous.cells.length + updateSlice) } : next;
    const sent = sendNotebookUpdate(previous, target, this.workerMessage, this.workerRequest, this.options.dispatch);
    if (sent === false) return;
    if (sent !== true) {
      // The runtime page holds `previous` until the compiler has loaded.
      this.options.lastSent.current = previous;
      return this.sendAfter(sent);
    }
    this.options.lastSent.current = target;
    if (target === next) return;
    this.nextSlice = setTimeout(() => {
      this.nextSlice = null;
      if (this.connected()) this.send(this.options.lastSent.current, this.options.latest());
    }, 0);
  }

  private sendAfter(sent: Promise<void>): void {
    if (this.awaitingCompiler) return;
    this.awaitingCompiler = true;
    void sent.then(() => {
      this.awaitingCompiler = false;
      if (this.connected()) this.notebookChanged(this.options.latest());
    });
  }

  /**
   * Transpiles the cells that the first update sends, a few per task, until the runtime page
   * says hello: it loads in the meantime, and the update then goes at once. Its loading
   * comes through the network between these tasks, so they hold it back little.
   */
  private prepare(from: number): void {
    this.nextPrepared = setTimeout(() => {
      this.nextPrepared = null;
      if (!this.listening || this.connected()) return;
      const cells = this.options.latest().cells;
      const end = Math.min(cells.length, updateSlice, from + prepareSlice);
      prepareRuntimeForms(cells.slice(from, end));
      if (end < Math.min(cells.length, updateSlice)) this.prepare(end);
    }, 0);
  }

  private cancelPreparing(): void {
    if (this.nextPrepared === null) return;
    clearTimeout(this.nextPrepared);
    this.nextPrepared = null;
  }

  private cancelSlice(): void {
    if (this.nextSlice === null) return;
    clearTimeout(this.nextSlice);
    this.nextSlice = null;
  }

  private connected(): boolean {
    return this.listening && this.context.workerMessage === this.workerMessage && this.context.workerRequest === this.workerRequest;
  }

  private readonly workerMessage = (message: WorkerMessage): void => {
    this.post(message);
  };

  private readonly workerRequest = (message: WorkerMessage): Promise<WorkerAnswer> => {
    const key = crypto.randomUUID();
    return new Promise<WorkerAnswer>((resolve) => {
      this.pending.set(key, resolve);
      try {
        this.post({ ...message, key });
      } catch (error) {
        this.pending.delete(key);
        throw error;
      }
    });
  };

  private post(message: WorkerMessage): void {
    const target = this.options.frame.contentWindow;
    if (!target) throw new Error('the runtime frame is gone');
    target.postMessage(message, this.options.config.origin);
  }

  private readonly onMessage = (event: MessageEvent): void => {
    const { frame, config } = this.options;
    if (!event.isTrusted || event.source === null || event.source !== frame.contentWindow || event.origin !== config.origin) return;
    const message: unknown = event.data;
    if (!isProtocolMessage(message)) return;
    try {
      this.handle(message);
    } catch (error) {
      console.error('runtime page message not handled:', error);
    }
  };

  private handle(message: ReceivedMessage): void {
    const { dispatch } = this.options;
    switch (message.type) {
      case 'hello':
        return this.hello();
      case 'escape':
        if (!this.frameHasFocus()) return;
        this.options.frame.blur();
        window.focus();
        return dispatch({ type: 'focus', id: null });
      case 'focusFirst':
      case 'focusLast':
        if (!this.frameHasFocus() || this.options.latest().readOnly) return;
        return dispatch({ type: message.type });
      case 'open':
        if (typeof message.href === 'string') this.opener.request(message.href);
        return;
      case 'scroll':
        if (!this.frameHasFocus() || !isFiniteNumber(message.top) || !isFiniteNumber(message.left)) return;
        return window.scrollTo({ top: message.top, left: message.left });
      case 'query':
        return this.run('query', message.id, () => {
          const { query } = this.context;
          if (!query) throw new Error('SQL cells cannot run in this window');
          return query(String(message.database), message.strings as readonly string[], (message.params ?? []) as readonly unknown[]);
        });
      case 'cacheDate':
        if (isFiniteNumber(message.id) && message.date instanceof Date) dispatch({ type: 'cacheDate', id: message.id, date: message.date });
        return;
      case 'interpret':
        return this.run('interpret', message.id, () => {
          const cell = this.options.lastSent.current.cells.find((c) => c.id === message.cellId);
          if (!cell) throw new Error('cell not found: ' + String(message.cellId));
          const { interpret } = this.context;
          if (!interpret) throw new Error('interpreter cells cannot run in this window');
          return interpret(cell.mode, cell.format, cell.value);
        });
      case 'update':
        if (message.resizes !== undefined && isResizeList(message.resizes)) dispatch({ type: 'workerResize', resizes: message.resizes });
        if (message.statuses !== undefined && isStatusList(message.statuses)) dispatch({ type: 'workerStatus', statuses: message.statuses });
        this.options.onReport?.();
        return;
      case 'background':
        // A colour the style system refuses leaves the background as it was.
        if (typeof message.color === 'string' && this.options.root) this.options.root.style.backgroundColor = message.color;
        return;
    }
    if (!isRequestAnswer(message)) return;
    const complete = this.pending.get(message.key);
    if (!complete) return;
    this.pending.delete(message.key);
    complete(message as WorkerAnswer);
  }

  private hello(): void {
    this.cancelPreparing();
    this.starts++;
    this.context.workerMessage = this.workerMessage;
    this.context.workerRequest = this.workerRequest;
    this.options.onReady?.(true);
    const { config } = this.options;
    const notebook = this.options.latest();
    this.post({ type: 'init', order: notebook.order, root: config.root, proxy: absoluteProxy(config.proxy) } satisfies EditorMessage);
    // The runtime page starts from nothing at every hello: send the newest notebook in full.
    this.send(emptyRuntimeNotebook(), notebook);
  }

  /** Runs a query or interpreter cell and answers with success or the failure's text, whatever happens. */
  private run(type: 'query' | 'interpret', id: unknown, operation: () => Promise<void>): void {
    const start = this.starts;
    Promise.resolve()
      .then(operation)
      .then(
        () => ({ type, id, success: true }),
        (error: unknown) => ({ type, id, error: errorText(error) }),
      )
      .then((answer) => {
        if (this.connected() && start === this.starts) this.post(answer);
      })
      .catch((error: unknown) => console.error(`${type} answer not sent:`, error));
  }

  private frameHasFocus(): boolean {
    return document.activeElement === this.options.frame;
  }
}

/** The most cells one update adds to the runtime page's copy. */
export const updateSlice = 200;

// How many cells one task transpiles ahead of the first update.
const prepareSlice = 20;

/** The text a failed query or interpreter run is answered with. */
export function errorText(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}

/** The proxy address made absolute against this page's address; an empty or absent one stays as it is. */
export function absoluteProxy(proxy: string | undefined): string | undefined {
  if (!proxy) return proxy;
  try {
    return new URL(proxy, location.href).href;
  } catch {
    return proxy;
  }
}

function getContext(dispatch: NotebookDispatch): NotebookContext<NotebookHost> {
  const context = getNotebookContext(dispatch);
  if (!context) throw new TypeError('the runtime frame needs the dispatch function of a notebook store');
  return context;
}
