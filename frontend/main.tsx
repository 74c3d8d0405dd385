// Editor page entry. It is small on purpose: it sends the start calls at once and, once
// they have answered, starts the runtime page's frame and answers it with the window's
// notebook (editor/desktop/early-start.ts), its first cells transpiled by a worker
// (editor/runtime/transpile-worker.ts). The runtime page shares this page's thread:
// the editor itself (React, the page's components, their first render) loads once the
// first outputs are on screen, and goes on from that start and takes the frame over.
import { settings } from 'virtual:settings';
import './shared/styles.css';
import { sendStartCalls } from './editor/desktop/start-calls.ts';
import { openedAfterStop } from './editor/desktop/stopped-page.ts';
import { startRuntimeFrame } from './editor/runtime/runtime-frame-element.ts';
import { startTranspileWorker } from './editor/runtime/transpile-worker-start.ts';
import type { WorkerConfig } from './editor/runtime/runtime-bridge.ts';
import type { EarlyStart } from './editor/desktop/early-start.ts';

// Outside release builds the steps of a start are performance marks, read from outside
// through the automation session to time it.
if (!settings.releaseBuild) performance.mark('editor script run');
const calls = sendStartCalls();
const root = document.getElementById('root')!;

let early: Promise<EarlyStart> | undefined;
let editorAsked = false;
function loadEditor(): void {
  if (editorAsked) return;
  editorAsked = true;
  import('./editor-page.tsx')
    .then((page) => page.showEditorPage(calls, document.getElementById('editor')!, early))
    .catch((error: unknown) => console.error('the editor cannot start:', error));
}

// A page opened again after its code was stopped starts no runtime page (the editor says
// so); and when a start call fails, the page shows nothing at all (the editor says why).
if (openedAfterStop()) loadEditor();
else {
  // Its module, and the worker that transpiles the first cells, load while the calls are
  // on their way.
  const worker = startTranspileWorker();
  const starting = import('./editor/desktop/early-start.ts');
  early = Promise.all([calls.answers, calls.trusted])
    .then(([[, config]]) => {
      startRuntimeFrame(JSON.parse(config) as WorkerConfig, root);
      return starting;
    })
    .then((module) => module.startEarly(calls, loadEditor, worker));
  // Without a frame to answer, or with a cell that wants the keyboard, the editor comes at
  // once; otherwise at the first outputs, or when they are long in coming.
  early.then(
    (start) => {
      if (!start.runtime || start.editorFirst) loadEditor();
      else setTimeout(loadEditor, start.runtime.waitLeft());
    },
    () => {
      worker?.end();
      loadEditor();
    },
  );
}
