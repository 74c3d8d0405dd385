// The connection to the runtime page made before the editor's components have loaded. The
// runtime page shares the editor page's thread: React, the page's components and their
// first render would otherwise all come before its first outputs. This connection answers
// the page's hello with the store start's notebook, and the frame's component takes it
// over once it renders, with the store taking what the page reported meanwhile.
import { RuntimeBridge, type WorkerConfig } from './runtime-bridge.ts';
import { startedFrameSaidHello, takeStartedFrame } from './runtime-frame-element.ts';
import type { EditorNotebook } from '../state/notebook-state.ts';
import type { StoreStart } from '../state/store-start.ts';

/** The longest the cells wait for the runtime page's first outputs before they are drawn without them. */
export const runtimeStartWait = 600;

/** What the frame's component gives the connection when it takes it over. */
export interface RuntimeStartView {
  /** The newest notebook, which a hello sends in full. */
  readonly latest: () => EditorNotebook;
  /** Told at every hello (true) and at stop (false). */
  readonly onReady: (ready: boolean) => void;
  /** Told at every report of the runtime page. */
  readonly onReport: () => void;
}

/**
 * The runtime page's connection while no component keeps it: the frame shows the page once
 * it has said hello, and the first report (the first outputs are on screen) is passed on.
 */
export class RuntimeStart {
  /** The notebook as the runtime page's copy stands; the component goes on from it. */
  readonly lastSent: { current: EditorNotebook };
  // When the connection started, in this page's clock.
  private readonly began = performance.now();
  private readonly bridge: RuntimeBridge;
  private readyNow = false;
  private reportedNow = false;
  private view: RuntimeStartView | null = null;

  constructor(
    readonly frame: HTMLIFrameElement,
    config: WorkerConfig,
    store: StoreStart,
    onFirstReport: () => void,
  ) {
    this.lastSent = { current: store.notebook };
    this.bridge = new RuntimeBridge({
      frame,
      config,
      dispatch: store.dispatch,
      lastSent: this.lastSent,
      latest: () => (this.view ? this.view.latest() : store.notebook),
      onReady: (ready) => {
        this.readyNow = ready;
        if (this.view) this.view.onReady(ready);
        else frame.classList.toggle('ready', ready);
      },
      onReport: () => {
        const first = !this.reportedNow;
        this.reportedNow = true;
        if (this.view) this.view.onReport();
        else if (first) onFirstReport();
      },
      root: document.getElementById('root'),
      heardHello: () => startedFrameSaidHello(frame),
    });
    this.bridge.start();
    this.keepFramesComing();
  }

  /** Whether the runtime page has said hello (and not been stopped since). */
  get ready(): boolean {
    return this.readyNow;
  }

  /** Whether the runtime page has reported: its first outputs are on screen. */
  get reported(): boolean {
    return this.reportedNow;
  }

  /** What is left of `runtimeStartWait` since the connection started, in ms. */
  waitLeft(): number {
    return Math.max(0, runtimeStartWait - (performance.now() - this.began));
  }

  /**
   * Asks for this page's animation frames until the first report. The engine gives a frame
   * of another origin that the user has not yet clicked or typed into its rendering updates
   * along with this page's: with nothing changing here until the editor loads, the runtime
   * page's first outputs would wait for the editor to be laid out and drawn.
   */
  private keepFramesComing(): void {
    const frame = () => {
      if (!this.reportedNow && !this.view) requestAnimationFrame(frame);
    };
    requestAnimationFrame(frame);
  }

  /** Hands the connection to the frame's component: from now on it is told what happens. */
  takeOver(view: RuntimeStartView): RuntimeBridge {
    this.view = view;
    return this.bridge;
  }
}

/**
 * Connects to the frame that the page's first script started for `config`, with the
 * notebook of `store`; null when there is no such frame (the component then makes one).
 */
export function startRuntime(config: WorkerConfig, store: StoreStart, onFirstReport: () => void): RuntimeStart | null {
  const frame = takeStartedFrame(config);
  return frame ? new RuntimeStart(frame, config, store, onFirstReport) : null;
}
