// The sandboxed frame of the runtime page, laid under the column of cells.
import { useEffect, useLayoutEffect, useRef, useState } from 'react';
import type { NotebookDispatch } from '../state/notebook-action.ts';
import type { EditorNotebook } from '../state/notebook-state.ts';
import { RuntimeBridge, type WorkerConfig } from './runtime-bridge.ts';

/** What the runtime page's scripts may do: run, open popups and downloads, reach their own origin. */
export const runtimeFrameSandbox =
  'allow-downloads allow-forms allow-popups-to-escape-sandbox allow-popups allow-same-origin allow-scripts allow-top-navigation-by-user-activation';

/** The device features a cell may ask for; the shell still asks the user before granting any. */
export const runtimeFrameAllow =
  'accelerometer; autoplay; clipboard-write; camera; encrypted-media; fullscreen; geolocation; gyroscope; magnetometer; microphone; midi';

const frameClass =
  'absolute -top-4 bottom-0 left-(--sidebar-left) right-(--sidebar-right) w-[calc(100%-var(--sidebar-left)-var(--sidebar-right))] h-[calc(100%+1rem)]';

export interface RuntimeFrameProps {
  readonly notebook: EditorNotebook;
  readonly dispatch: NotebookDispatch;
  readonly workerConfig: WorkerConfig;
}

/** The runtime page in its frame, kept in step with the notebook. */
export function RuntimeFrame({ notebook, dispatch, workerConfig }: RuntimeFrameProps) {
  const frame = useRef<HTMLIFrameElement>(null);
  const bridge = useRef<RuntimeBridge | null>(null);
  // What the runtime page's copy corresponds to; it outlives a bridge, so a new
  // configuration or dispatch function does not forget it.
  const lastSent = useRef(notebook);
  const latest = useRef(notebook);
  const [ready, setReady] = useState(false);
  latest.current = notebook;

  useLayoutEffect(() => {
    const element = frame.current;
    if (!element) return;
    const connection = new RuntimeBridge({
      frame: element,
      config: workerConfig,
      dispatch,
      lastSent,
      latest: () => latest.current,
      onReady: setReady,
      root: document.getElementById('root'),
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

  return (
    <iframe
      ref={frame}
      src={`${workerConfig.origin}/${workerConfig.path}`}
      sandbox={runtimeFrameSandbox}
      allow={runtimeFrameAllow}
      className={ready ? `${frameClass} ready` : frameClass}
    />
  );
}
