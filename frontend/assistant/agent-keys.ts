// The keys of the assistant panel's fields: the key field and the prompt box close the
// panel; the prompt box also sends, stops and decides the agent's pending changes.
import { createKeyHandler } from '../editor/keys/key-chords.ts';
import type { NotebookDispatch } from '../editor/state/notebook-action.ts';
import type { AgentStatus } from './use-agent.ts';

/** Closes the panel: the field gives up the focus first, so it does not stay on a removed element. */
function hide(dispatch: NotebookDispatch, event: KeyboardEvent): true {
  (event.target as HTMLElement).blur();
  dispatch({ type: 'aiHide' });
  return true;
}

/** The keys both fields share; the context is the store's dispatch function. */
export const agentPanelKeys = createKeyHandler<NotebookDispatch>([
  ['Escape', hide],
  // Space in an empty field closes the panel, as Space opened it; with text it is typed.
  ['Space', (dispatch, event) => (event.target as HTMLInputElement).value === '' && hide(dispatch, event)],
]);

/** What the prompt box's keys act on. */
export interface AgentChatKeysContext {
  readonly status: AgentStatus;
  readonly startAi: () => void;
  readonly stopAi: () => void;
  readonly setInput: (text: string) => void;
  readonly setPreapproved: (update: (preapproved: boolean) => boolean) => void;
  readonly approveFirstToolCall: (allow: boolean) => void;
}

/** The prompt box's own keys. */
export const agentChatKeys = createKeyHandler<AgentChatKeysContext>([
  // Handled in every status, so Enter never types a line break; Shift-Enter does.
  ['Enter', ({ status, startAi }) => ((status === 'ready' || status === 'error') && startAi(), true)],
  ['Mod-.', ({ status, stopAi }) => (status !== 'ready' && stopAi(), true)],
  // Never the text area's redo and undo.
  ['Mod-Y', ({ approveFirstToolCall }) => (approveFirstToolCall(true), true)],
  ['Mod-Z', ({ approveFirstToolCall }) => (approveFirstToolCall(false), true)],
  ['Shift-Mod-Y', ({ setPreapproved }) => (setPreapproved((on) => !on), true)],
]);
