// The assistant panel at the right edge of the window: it makes sure the user's
// Anthropic API key is known, asks for it when it is missing, and then shows the chat.
// The panel is mounted while it is open; closing it unmounts the chat and so ends the
// conversation, which is never stored.
import { useEffect, useState, type FormEvent, type KeyboardEvent } from 'react';
import { settings } from 'virtual:settings';
import { iconButtonClass } from '../editor/view/icon-button.ts';
import { formatKeys } from '../editor/keys/key-labels.ts';
import type { NotebookDispatch } from '../editor/state/notebook-action.ts';
import { getNotebookContext } from '../editor/state/notebook-context.ts';
import { Spinner } from '../shared/spinner.tsx';
import { AgentChat } from './agent-chat.tsx';
import { SendIcon } from './agent-icons.tsx';
import { agentPanelKeys } from './agent-keys.ts';
import type { NotebookSource } from './use-agent.ts';

export type KeyState = 'loading' | 'missing' | 'found' | 'ignored';

export interface AgentPanelProps {
  readonly notebook: NotebookSource;
  readonly dispatch: NotebookDispatch;
}

/** The fixed prefix of the provider's keys, shown as the key field's placeholder. */
export const providerKeyPrefix = 'sk-ant-';

export function AgentPanel({ notebook, dispatch }: AgentPanelProps) {
  const host = getNotebookContext(dispatch);
  const [keyState, setKeyState] = useState<KeyState>(host?.requiresAnthropicApiKey ? 'loading' : 'ignored');
  const [initialSend, setInitialSend] = useState<string>();
  // Why the key form shows although a key may be stored: it could not be read or deleted.
  const [keyProblem, setKeyProblem] = useState<string>();

  useEffect(() => {
    if (keyState !== 'loading') return;
    let live = true;
    // A key that cannot be read counts as missing, so the user can enter it again.
    Promise.resolve()
      .then(() => readKey())
      .then(
        (key) => live && setKeyState(key ? 'found' : 'missing'),
        (error: unknown) => {
          if (!live) return;
          setKeyProblem('The stored Anthropic API key could not be read: ' + describe(error));
          setKeyState('missing');
        },
      );
    return () => void (live = false);
    async function readKey() {
      if (!host?.getAnthropicApiKey) throw new Error('this window cannot read keys');
      return host.getAnthropicApiKey();
    }
  }, [keyState, host]);

  const storeKey = async (key: string) => {
    if (!host?.setAnthropicApiKey) throw new Error('this window cannot store keys');
    await host.setAnthropicApiKey(key);
    setKeyProblem(undefined);
    setInitialSend('hi');
    setKeyState('found');
  };
  const resetKey = () => {
    // The form comes back either way: a key entered there replaces one that was not deleted.
    Promise.resolve()
      .then(() => host?.setAnthropicApiKey?.(null))
      .then(
        () => setKeyProblem(undefined),
        (error: unknown) => setKeyProblem('The stored Anthropic API key could not be deleted: ' + describe(error)),
      )
      .finally(() => {
        setInitialSend(undefined);
        setKeyState('missing');
      });
  };

  return (
    <aside
      data-slot="agent-panel"
      className="fixed right-0 top-0 bottom-0 w-(--sidebar-right) flex flex-col gap-4 text-sm justify-end border-l border-gray-300 bg-gray-50"
    >
      {keyState === 'loading' ? (
        <Spinner className="m-auto size-5 animate-spin" />
      ) : keyState === 'missing' ? (
        <ProviderKeyForm onSubmit={storeKey} dispatch={dispatch} problem={keyProblem} />
      ) : (
        <AgentChat
          notebook={notebook}
          dispatch={dispatch}
          initialSend={initialSend}
          resetAnthropicApiKey={keyState === 'found' ? resetKey : undefined}
        />
      )}
    </aside>
  );
}

export interface ProviderKeyFormProps {
  /** Stores the key; a failure keeps the form and shows why. */
  readonly onSubmit: (key: string) => Promise<void>;
  readonly dispatch: NotebookDispatch;
  /** A line on why the form shows, for a key that could not be read or deleted. */
  readonly problem?: string;
}

export function ProviderKeyForm({ onSubmit, dispatch, problem }: ProviderKeyFormProps) {
  const [key, setKey] = useState('');
  const [failure, setFailure] = useState<string>();
  const submit = (event: FormEvent) => {
    event.preventDefault();
    // A pasted key often brings a space or line break along, which the provider refuses.
    const trimmed = key.trim();
    if (trimmed === '') return;
    setFailure(undefined);
    onSubmit(trimmed).catch((error: unknown) => setFailure('The key could not be stored: ' + describe(error)));
  };
  const onKeyDown = (event: KeyboardEvent<HTMLInputElement>) => {
    if (agentPanelKeys(dispatch, event.nativeEvent)) {
      event.preventDefault();
      event.stopPropagation();
    }
  };
  const shown = failure ?? problem;
  return (
    <div className="max-h-full p-4 flex flex-col gap-4">
      <p>
        <b>Ask Quorvalent</b> is an AI-powered coding assistant that helps you gather, analyze, and visualize data, as well as write code and fix bugs.
        It sees the code in your notebook, as well as runtime values and displayed content.
      </p>
      <p>
        To enable <b>Ask Quorvalent</b>, please enter your{' '}
        <a className="cursor-pointer text-blue-600 underline" href={settings.providerKeySettingsUrl} target="_blank" rel="noreferrer">
          Anthropic API key
        </a>{' '}
        below, then hit {enterKeys(formatKeys('Enter'))}.
      </p>
      {shown ? (
        <p role="alert" className="text-red-600">
          {shown}
        </p>
      ) : null}
      <form className="shadow-md rounded-md p-0.5 flex flex-col gap-0.5 bg-gray-300 focus-within:bg-blue-500" onSubmit={submit}>
        <div className="flex gap-1 p-1 bg-white rounded-sm">
          <input
            type="text"
            className="grow p-1 outline-none"
            autoFocus
            required
            maxLength={2048}
            spellCheck={false}
            autoCapitalize="off"
            placeholder={providerKeyPrefix + '…'}
            value={key}
            onChange={(event) => setKey(event.target.value)}
            onKeyDown={onKeyDown}
          />
          <button type="submit" className={iconButtonClass} title={'Submit ' + formatKeys('Enter')} disabled={key === ''}>
            <SendIcon />
          </button>
        </div>
      </form>
    </div>
  );
}

function describe(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}

/** "Enter", followed by the key's own label where it has one (a glyph), never "Enter Enter". */
function enterKeys(label: string): string {
  return label === 'Enter' ? label : `Enter ${label}`;
}
