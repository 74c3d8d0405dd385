// The sandboxed frame of the runtime page, laid under the column of cells.
import { useCallback, useEffect, useLayoutEffect, useRef, useState } from 'react';
import type { NotebookDispatch } from '../state/notebook-action.ts';
import type { EditorCell, EditorNotebook } from '../state/notebook-state.ts';
import { isFocused } from '../state/cell-visibility.ts';
import { RuntimeBridge, type WorkerConfig } from './runtime-bridge.ts';
import { runtimeStartWait, type RuntimeStart } from './runtime-start.ts';
import { runtimeFrameAllow, runtimeFrameClass, runtimeFrameSandbox, runtimeFrameSource, startedFrameSaidHello, takeStartedFrame } from './runtime-frame-element.ts';
import { sidebarVariables } from '../view/sidebars.ts';
import { settings } from 'virtual:settings';

/**
 * Whether the cells may be drawn yet, and what tells that the runtime page's first outputs
 * are on screen. Without a frame or without cells they are drawn at once, and so they are
 * as soon as a cell asks for the keyboard (a new notebook's first cell, a cell inserted
 * meanwhile): the keys typed next are for its editor, which comes with them. Otherwise the
 * first render makes the frame alone, and the cells follow once its page has drawn its
 * first outputs, or after `runtimeStartWait` when it has not. The runtime page shares the
 * editor page's thread, and its load, script and first outputs are short next to building
 * a screen of cells and code editors: built first, the editors held every output back by
 * all of their time. (Not as a transition: the runtime page's reports, which come at every
 * frame while a big notebook opens, would keep starting it again.) With a connection that
 * began before the page's components (`start`), its report may have come already, and the
 * wait counts from its beginning.
 */
export function useCellsAfterRuntimeStart(frame: boolean, cells: readonly EditorCell[], start?: RuntimeStart): readonly [shown: boolean, started: () => void] {
  const [shown, setShown] = useState(() => !frame || cells.length === 0 || start?.reported === true);
  const focusAsked = !shown && cells.some(isFocused);
  const started = useCallback(() => {
    if (!settings.releaseBuild) performance.mark('cells started');
    setShown(true);
  }, []);
  useEffect(() => {
    if (shown) return;
    if (focusAsked) return started();
    const timer = setTimeout(started, start ? start.waitLeft() : runtimeStartWait);
    return () => clearTimeout(timer);
  }, [shown, focusAsked, started, start]);
  return [shown || focusAsked, started];
}

export interface RuntimeFrameProps {
  readonly notebook: EditorNotebook;
  readonly dispatch: NotebookDispatch;
  readonly workerConfig: WorkerConfig;
  /** Called at the runtime page's first report after a hello: its first outputs are on screen. */
  readonly onStarted?: () => void;
  /** The connection made before the page's components loaded, with its frame: taken over at the first commit. */
  readonly start?: RuntimeStart;
}

/**
 * The runtime page in its frame, kept in step with the notebook. The frame is the one the
 * page started ahead of the editor when there is one (it then stands outside what this
 * renders, and goes with this component), or else one rendered here. A connection to it
 * made before the editor loaded (`start`) goes on here instead of a new one.
 */
export function RuntimeFrame({ notebook, dispatch, workerConfig, onStarted, start }: RuntimeFrameProps) {
  const [started] = useState(() => start?.frame ?? takeStartedFrame(workerConfig));
  const frame = useRef<HTMLIFrameElement>(started);
  const bridge = useRef<RuntimeBridge | null>(null);
  const early = useRef(start ?? null);
  // What the runtime page's copy corresponds to; it outlives a bridge, so a new
  // configuration or dispatch function does not forget it.
  const [lastSent] = useState(() => start?.lastSent ?? { current: notebook });
  const latest = useRef(notebook);
  const [ready, setReady] = useState(() => start?.ready ?? false);
  latest.current = notebook;

  const latestStarted = useRef(onStarted);
  latestStarted.current = onStarted;

  useLayoutEffect(() => {
    const element = frame.current;
    if (!element) return;
    // The runtime page posts its first report once its first outputs are on screen.
    let reported = false;
    const onReport = () => {
      if (reported) return;
      reported = true;
      latestStarted.current?.();
    };
    // The early connection is taken once; a later configuration or dispatch function gets a new one.
    const taken = early.current;
    early.current = null;
    const connection =
      taken?.frame === element
        ? taken.takeOver({ latest: () => latest.current, onReady: setReady, onReport })
        : new RuntimeBridge({
            frame: element,
            config: workerConfig,
            dispatch,
            lastSent,
            latest: () => latest.current,
            onReady: setReady,
            onReport,
            root: document.getElementById('root'),
            heardHello: element === started ? () => startedFrameSaidHello(element) : undefined,
          });
    bridge.current = connection;
    connection.start();
    return () => {
      connection.stop();
      if (bridge.current === connection) bridge.current = null;
    };
  }, [workerConfig, dispatch]);

  useEffect(() => {
    if (bridge.current) bridge.current.notebookChanged(notebook);
    else lastSent.current = notebook;
  }, [notebook]);

  const className = ready ? `${runtimeFrameClass} ready` : runtimeFrameClass;
  const source = runtimeFrameSource(workerConfig);
  const aiOpen = notebook.aiOpen;
  useLayoutEffect(() => {
    if (!started) return;
    started.className = className;
    if (started.getAttribute('src') !== source) started.src = source;
    // Outside the layout, the frame takes the sidebars' room from its own style.
    for (const [name, value] of Object.entries(sidebarVariables(aiOpen))) started.style.setProperty(name, value);
  }, [started, className, source, aiOpen]);
  useLayoutEffect(() => (started ? () => started.remove() : undefined), [started]);

  if (started) return null;
  return <iframe ref={frame} src={source} sandbox={runtimeFrameSandbox} allow={runtimeFrameAllow} className={className} />;
}
