// The editor itself, loaded by the page's entry once the runtime page's first outputs are
// on screen (or at once when the notebook wants it first): the page root with the
// assistant panel in the layout's slot.
// Not in StrictMode, whose doubled effects would repeat the start calls and the runtime
// page's updates.
import { lazy, Suspense } from 'react';
import { flushSync } from 'react-dom';
import { createRoot } from 'react-dom/client';
import { showEditor } from './editor/desktop/desktop-editor.tsx';
import type { StartCalls } from './editor/desktop/start-calls.ts';
import type { EarlyStart } from './editor/desktop/early-start.ts';
import type { AssistantPanel } from './editor/view/notebook-layout.tsx';

// The assistant and its libraries load when the panel first opens, not with the page.
const AgentPanel = lazy(() => import('./assistant/agent-panel.tsx').then((module) => ({ default: module.AgentPanel })));
const Assistant: AssistantPanel = (props) => (
  <Suspense fallback={null}>
    <AgentPanel {...props} />
  </Suspense>
);

/**
 * Renders the editor into `container` with the answers of the start calls, going on from
 * the start that the page's first script made when there is one. That render is
 * done at once, not left to React's scheduler, whose task comes through a message channel:
 * the engine of the program's windows delivers those late (about 7 ms at start).
 */
export function showEditorPage(calls: StartCalls, container: HTMLElement, early?: Promise<EarlyStart>): Promise<unknown> {
  const root = createRoot(container);
  return showEditor((page) => flushSync(() => root.render(page)), Assistant, calls, early);
}
