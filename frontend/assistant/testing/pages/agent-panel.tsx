// A page for browser tests of the assistant panel: the real store, reducer, panel and
// conversation hook, and the desktop host's key operations over a fake native side
// whose credential store the test reads. The agent service is the stand-in at the
// address "agent"; the runtime page is a fake that answers every inspection at once.
import type { CSSProperties } from 'react';
import { createRoot } from 'react-dom/client';
import '../../../shared/styles.css';
import { setTransport } from '../../../shared/shell/bridge.ts';
import { FakeShell } from '../../../shared/testing/fake-shell.ts';
import { createDesktopHost } from '../../../editor/desktop/desktop-host.ts';
import type { NotebookDispatch } from '../../../editor/state/notebook-action.ts';
import type { EditorNotebook } from '../../../editor/state/notebook-state.ts';
import { assistantPanelWidth } from '../../../editor/view/sidebars.ts';
import { useNotebook } from '../../../editor/state/notebook-store.ts';
import { getNotebookContext, type WorkerMessage } from '../../../editor/state/notebook-context.ts';
import { AgentPanel } from '../../agent-panel.tsx';

const params = new URLSearchParams(location.search);

const shell = new FakeShell();
const credentials = new Map<string, string>(JSON.parse(params.get('credentials') ?? '[]'));
shell.commands = {
  get_credential: ({ name }) => credentials.get(String(name)) ?? null,
  set_credential: ({ name, value }) => void credentials.set(String(name), String(value)),
  delete_credential: ({ name }) => void credentials.delete(String(name)),
};
setTransport(shell.transport);

const host = { ...createDesktopHost(), agentOrigin: params.get('agent') ?? undefined };
const initial = {
  title: 'Harness',
  aiOpen: true,
  cells: [
    { id: 1, mode: 'md' as const, value: '# One' },
    { id: 7, mode: 'md' as const, value: 'Seven' },
  ],
};

const harness = {
  notebook: null as EditorNotebook | null,
  dispatch: null as NotebookDispatch | null,
  credentials,
  inspections: [] as WorkerMessage[],
  /** The commands the page sent to the native side, by name. */
  commands: () => shell.calls.map((call) => call.cmd).filter((cmd) => !cmd.startsWith('plugin:')),
};

function Page() {
  const [notebook, dispatch] = useNotebook(initial, host);
  harness.notebook = notebook;
  harness.dispatch = dispatch;
  const context = getNotebookContext(dispatch)!;
  context.workerRequest ??= async (message) => {
    harness.inspections.push(message);
    return { key: String(message.key ?? ''), displays: [], values: [] };
  };
  // The room the page layout gives the panel.
  const sidebar = { '--sidebar-right': assistantPanelWidth } as CSSProperties;
  return <div style={sidebar}>{notebook.aiOpen ? <AgentPanel notebook={notebook} dispatch={dispatch} /> : null}</div>;
}

declare global {
  interface Window {
    assistantHarness?: typeof harness;
  }
}
window.assistantHarness = harness;

createRoot(document.getElementById('root')!).render(<Page />);
