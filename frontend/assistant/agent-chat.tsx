// The chat view of the assistant panel: the conversation, the prompt box with its keys
// and history, the send and stop buttons, and the "Allow all" switch.
import { useEffect, useLayoutEffect, useRef, useState, type KeyboardEvent } from 'react';
import { twMerge } from 'tailwind-merge';
import { iconButtonClass } from '../editor/view/icon-button.ts';
import { formatKeys } from '../editor/keys/key-labels.ts';
import type { NotebookDispatch } from '../editor/state/notebook-action.ts';
import { SendIcon, StopIcon } from './agent-icons.tsx';
import { agentChatKeys, agentPanelKeys, type AgentChatKeysContext } from './agent-keys.ts';
import { AgentMessageList } from './agent-message-list.tsx';
import { promptHistoryKeys, rememberPrompt } from './prompt-history.ts';
import { hasCellChangingToolCall, useAgent, type Agent, type AgentStatus, type NotebookSource } from './use-agent.ts';

export interface AgentChatProps {
  readonly notebook: NotebookSource;
  readonly dispatch: NotebookDispatch;
  /** Sent hidden as soon as the view mounts. */
  readonly initialSend?: string;
  /** Deletes the stored provider key; absent when the host needs none. */
  readonly resetAnthropicApiKey?: () => void;
}

/** True when the error's message speaks of an API key ("Invalid API key", "missing api_key"). */
export function isApiKeyError(error: { readonly message: string }): boolean {
  return /\bapi[-_ ]key\b/i.test(error.message);
}

/** Fits a text area's height to its content. */
export function autosizeTextarea(element: HTMLTextAreaElement): void {
  element.style.height = 'auto';
  element.style.height = `${element.scrollHeight}px`;
}

const frameClasses: Partial<Record<AgentStatus, string>> = {
  ready: 'bg-gray-300 focus-within:bg-blue-500',
  error: 'bg-red-300 focus-within:bg-red-500',
};
const busyFrameClass = 'bg-[linear-gradient(var(--animated-angle)_in_oklch,var(--color-blue-500),var(--animated-color))]';

function placeholder(status: AgentStatus, error: Error | undefined): string {
  switch (status) {
    case 'ready':
      return 'Ask Quorvalent';
    case 'error':
      return error ? String(error) : 'Unknown error';
    case 'executing':
      return 'Running code…';
    default:
      return 'Asking…';
  }
}

export function AgentChat({ notebook, dispatch, initialSend, resetAnthropicApiKey }: AgentChatProps) {
  const [input, setInput] = useState('');
  const [preapproved, setPreapproved] = useState(false);
  const agent = useAgent({ notebook, dispatch, preapproved });
  const { messages, status, error, send, stop } = agent;
  const box = useRef<HTMLTextAreaElement>(null);

  const initial = useRef(initialSend);
  useEffect(() => {
    if (initial.current === undefined) return;
    send(initial.current, { hidden: true });
    initial.current = undefined;
  }, [send]);

  useLayoutEffect(() => {
    if (box.current) autosizeTextarea(box.current);
  }, [input]);

  const idle = status === 'ready' || status === 'error';
  const startAi = () => {
    const text = input.trim();
    if (text === '') return;
    rememberPrompt(text);
    send(text);
    setInput('');
  };
  const keys: AgentChatKeysContext = {
    status,
    startAi,
    stopAi: stop,
    setInput,
    setPreapproved,
    // Mod-Y and Mod-Z decide the first pending call, the one whose card shows the chords, even while its input streams.
    approveFirstToolCall: agent.approveFirstToolCall,
  };
  const onKeyDown = (event: KeyboardEvent<HTMLTextAreaElement>) => {
    const native = event.nativeEvent;
    if (agentChatKeys(keys, native) || agentPanelKeys(dispatch, native) || promptHistoryKeys(keys, native)) {
      event.preventDefault();
      event.stopPropagation();
    }
  };

  const showReset = error !== undefined && resetAnthropicApiKey !== undefined && isApiKeyError(error);
  const showSwitch = !showReset && (preapproved || hasCellChangingToolCall(messages));
  return (
    <div className={twMerge('max-h-full', idle ? undefined : 'animate-ai')}>
      <AgentMessageList status={status} messages={messages} getToolCallApprover={agent.getToolCallApprover} />
      <div className={twMerge('absolute left-3.5 right-3.5 bottom-3.75 shadow-md rounded-md p-0.5', frameClasses[status] ?? busyFrameClass)}>
        {showReset || showSwitch ? (
          <div className="absolute -top-5 left-0 right-0 flex px-1 bg-gray-50 text-xs text-gray-600">
            {showReset ? (
              <button type="button" className="text-xs text-blue-600 underline cursor-pointer" onClick={resetAnthropicApiKey}>
                Reset Anthropic API key?
              </button>
            ) : (
              <label className="inline-flex gap-1 items-center" title="Allow all changes">
                <input type="checkbox" checked={preapproved} onChange={(event) => setPreapproved(event.target.checked)} />
                {'Allow all ' + formatKeys('Shift-Mod-Y')}
              </label>
            )}
          </div>
        ) : null}
        <div className="flex gap-1 p-1 bg-white rounded-sm">
          <textarea
            ref={box}
            className="grow-1 p-1 self-center resize-none outline-none max-h-64"
            rows={1}
            autoFocus
            required
            maxLength={2048}
            spellCheck={false}
            autoCapitalize="off"
            placeholder={placeholder(status, error)}
            value={input}
            onChange={(event) => setInput(event.target.value)}
            onKeyDown={onKeyDown}
          />
          {idle ? (
            <button type="button" className={iconButtonClass} title={'Send ' + formatKeys('Enter')} disabled={input === ''} onClick={startAi}>
              <SendIcon />
            </button>
          ) : (
            <button type="button" className={iconButtonClass} title={'Stop ' + formatKeys('Mod-.')} onClick={stop}>
              <StopIcon className="animate-spin" />
            </button>
          )}
        </div>
      </div>
    </div>
  );
}
