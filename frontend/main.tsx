// Editor page entry: mounts the page root with the assistant panel in the layout's slot.
// Not in StrictMode, whose doubled effects would repeat the start calls and the runtime
// page's updates.
import { createRoot } from 'react-dom/client';
import './shared/styles.css';
import { AgentPanel } from './assistant/agent-panel.tsx';
import { EditorRoot } from './editor/desktop/desktop-editor.tsx';

createRoot(document.getElementById('root')!).render(<EditorRoot assistant={AgentPanel} />);
