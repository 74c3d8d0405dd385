// Editor page entry: mounts the page root. Not in StrictMode, whose doubled effects would
// repeat the start calls and the runtime page's updates.
import { createRoot } from 'react-dom/client';
import './shared/styles.css';
import { EditorRoot } from './editor/desktop/desktop-editor.tsx';

createRoot(document.getElementById('root')!).render(<EditorRoot />);
