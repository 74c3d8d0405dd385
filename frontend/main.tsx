// Editor page entry. It is small on purpose: it sends the start calls at once and, once
// they have answered, starts the runtime page's frame, while the editor itself (React, the
// page's components, the notebook reader) loads; the runtime page shares this page's
// thread, and its load then goes on beside the editor's instead of after it. The editor
// renders with the same answers and takes that frame over.
import { settings } from 'virtual:settings';
import './shared/styles.css';
import { sendStartCalls } from './editor/desktop/start-calls.ts';
import { openedAfterStop } from './editor/desktop/stopped-page.ts';
import { startRuntimeFrame } from './editor/runtime/runtime-frame-element.ts';
import type { WorkerConfig } from './editor/runtime/runtime-bridge.ts';

// Outside release builds the steps of a start are performance marks, read from outside
// through the automation session to time it.
if (!settings.releaseBuild) performance.mark('editor script run');
const calls = sendStartCalls();
const root = document.getElementById('root')!;
// A page opened again after its code was stopped starts no runtime page (the editor says
// so); and when a start call fails, the page shows nothing at all.
if (!openedAfterStop()) {
  Promise.all([calls.answers, calls.trusted])
    .then(([[, config]]) => startRuntimeFrame(JSON.parse(config) as WorkerConfig, root))
    .catch(() => {});
}
import('./editor-page.tsx')
  .then((page) => page.showEditorPage(calls, document.getElementById('editor')!))
  .catch((error: unknown) => console.error('the editor cannot start:', error));
