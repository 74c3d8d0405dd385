// Editor page entry: mounts the page root with the assistant panel in the layout's slot.
// Not in StrictMode, whose doubled effects would repeat the start calls and the runtime
// page's updates.
import { lazy, Suspense } from 'react';
import { flushSync } from 'react-dom';
import { createRoot } from 'react-dom/client';
import { settings } from 'virtual:settings';
import './shared/styles.css';
import { showEditor } from './editor/desktop/desktop-editor.tsx';
import type { AssistantPanel } from './editor/view/notebook-layout.tsx';

// The assistant and its libraries load when the panel first opens, not with the page.
const AgentPanel = lazy(() => import('./assistant/agent-panel.tsx').then((module) => ({ default: module.AgentPanel })));
const Assistant: AssistantPanel = (props) => (
  <Suspense fallback={null}>
    <AgentPanel {...props} />
  </Suspense>
);

// Outside release builds the steps of a start are performance marks, read from outside
// through the automation session to time it.
if (!settings.releaseBuild) performance.mark('editor script run');
// The start calls go out as the script runs, and the first render is the notebook's: a root
// rendered before would send them from an effect, which runs only once its first frame is drawn.
// That render is done at once, not left to React's scheduler, whose task comes through a
// message channel: the engine of the program's windows delivers those late (about 7 ms at start).
const root = createRoot(document.getElementById('root')!);
void showEditor((page) => flushSync(() => root.render(page)), Assistant);
