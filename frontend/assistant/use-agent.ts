// The assistant's conversation with the agent service: the chat transport, the notebook
// snapshot before each prompt, the client tools and their approvals.
import { useCallback, useEffect, useLayoutEffect, useRef, useState } from 'react';
import { useChat } from '@ai-sdk/react';
import { generateId, type DefaultChatTransport, type UIMessage } from 'ai';
import type { NotebookDispatch } from '../editor/state/notebook-action.ts';
import type { EditorNotebook } from '../editor/state/notebook-state.ts';
import { getNotebookContext } from '../editor/state/notebook-context.ts';
import { revealCell } from '../editor/view/cell-view.tsx';
import { createAgentTransport } from './agent-request.ts';
import { runClientTool, type ClientToolCall, type ToolEnvironment } from './agent-tools.ts';
import { ApprovalBook } from './approvals.ts';

/** What a message may carry besides its parts. */
export interface AgentMessageMetadata {
  /** A prompt sent on the user's behalf; the panel does not show it. */
  readonly hidden?: boolean;
}

/** One message of the conversation. */
export type AgentMessage = UIMessage<AgentMessageMetadata>;

/** One part of a message; the panel switches on its `type`. */
export type AgentMessagePart = AgentMessage['parts'][number];

/** A part that answers to a tool call (it has a `toolCallId`). */
export type AgentToolPart = Extract<AgentMessagePart, { toolCallId: string }>;

/** "executing" stands for "ready" while a client tool call of the last message waits or works. */
export type AgentStatus = 'submitted' | 'streaming' | 'ready' | 'error' | 'executing';

export interface SendOptions {
  /** A prompt sent on the user's behalf: marked hidden, and no notebook snapshot goes before it. */
  readonly hidden?: boolean;
}

/**
 * Decides one tool call: true allows, false denies. The first decision counts; one given
 * while the call's input is still streaming takes effect once the input is complete.
 */
export type ToolCallApprover = (allow: boolean) => void;

/** The notebook, or a function that reads the current one (which spares renders on every change). */
export type NotebookSource = EditorNotebook | (() => EditorNotebook);

/** The notebook a source gives now. */
export function readNotebook(source: NotebookSource): EditorNotebook {
  return typeof source === 'function' ? source() : source;
}

export interface UseAgentOptions {
  readonly notebook: NotebookSource;
  readonly dispatch: NotebookDispatch;
  /** "Allow all": every cell-changing call is allowed once its input is complete. */
  readonly preapproved: boolean;
}

export interface Agent {
  readonly messages: readonly AgentMessage[];
  readonly status: AgentStatus;
  /** The failure of the last request; cleared when the next one starts. */
  readonly error: Error | undefined;
  send(text: string, options?: SendOptions): void;
  stop(): void;
  getToolCallApprover(part: AgentMessagePart): ToolCallApprover | undefined;
  approveFirstToolCall(allow: boolean): void;
}

export function isToolPart(part: AgentMessagePart): part is AgentToolPart {
  return 'toolCallId' in part;
}

export function isCellChangingToolPart(part: AgentMessagePart): part is AgentToolPart {
  return isToolPart(part) && (part.type === 'tool-insertCell' || part.type === 'tool-editCell' || part.type === 'tool-deleteCell');
}

export function hasCellChangingToolCall(messages: readonly AgentMessage[]): boolean {
  return messages.some((message) => message.parts.some(isCellChangingToolPart));
}

export function hasPendingToolInput(messages: readonly AgentMessage[]): boolean {
  const last = messages.at(-1);
  return last !== undefined && last.parts.some((part) => isToolPart(part) && part.state === 'input-available');
}

/** The part type of the notebook snapshot. */
export const snapshotPartType = 'tool-readNotebook';

/** The notebook as the agent reads it: a finished `readNotebook` call of the assistant's. */
export function notebookSnapshot(notebook: EditorNotebook): AgentMessage {
  const cells = notebook.cells.map((cell) => ({ id: cell.id, mode: cell.mode, code: cell.value }));
  return {
    id: generateId(),
    role: 'assistant',
    parts: [{ type: snapshotPartType, toolCallId: 'notebook', state: 'output-available', input: {}, output: { title: notebook.title, cells } }],
  };
}

/**
 * Whether to post the conversation again: the assistant's last step called client tools
 * and every one of them has its result.
 */
export function isStepAnswered({ messages }: { messages: readonly AgentMessage[] }): boolean {
  const last = messages.at(-1);
  if (last?.role !== 'assistant') return false;
  const stepStart = last.parts.findLastIndex((part) => part.type === 'step-start');
  const calls = last.parts.slice(stepStart + 1).filter(isToolPart).filter((part) => !part.providerExecuted);
  return calls.length > 0 && calls.every((part) => part.state === 'output-available' || part.state === 'output-error');
}

export function useAgent({ notebook, dispatch, preapproved }: UseAgentOptions): Agent {
  // What the tools and callbacks read: the values of the last render, never a stale closure's.
  const latest = useRef({ notebook, dispatch, preapproved, messages: [] as readonly AgentMessage[] });
  const toolAbort = useRef<AbortController | null>(null);
  const [decisionCount, setDecisionCount] = useState(0);
  const book = useRef<ApprovalBook | null>(null);
  book.current ??= new ApprovalBook(() => setDecisionCount((count) => count + 1));
  const transport = useRef<DefaultChatTransport<AgentMessage> | null>(null);
  transport.current ??= createAgentTransport<AgentMessage>(() => getNotebookContext(latest.current.dispatch));
  const startTool = useRef<(call: ClientToolCall) => void>(() => {});

  const chat = useChat<AgentMessage>({
    transport: transport.current,
    // The chat waits for this callback before it reads on, and tool outputs queue behind
    // it: the tool runs on its own and reports when done.
    onToolCall: ({ toolCall }) => startTool.current(toolCall),
    sendAutomaticallyWhen: isStepAnswered,
  });
  const { messages, sendMessage, setMessages, addToolOutput, stop: stopChat } = chat;

  const approvals = book.current;
  const toolSignal = useCallback((): AbortSignal => {
    if (!toolAbort.current || toolAbort.current.signal.aborted) toolAbort.current = new AbortController();
    return toolAbort.current.signal;
  }, []);

  const runTool = useCallback((call: ClientToolCall) => {
    const environment: ToolEnvironment = {
      notebook: () => readNotebook(latest.current.notebook),
      dispatch: latest.current.dispatch,
      approve: (toolCallId) => {
        const decision = approvals.wait(toolCallId);
        if (latest.current.preapproved) approvals.decide(toolCallId, true);
        return decision;
      },
      toolSignal,
      reveal: revealCell,
    };
    void runClientTool(call, environment).then((result) => {
      const tool = call.toolName;
      const { toolCallId } = call;
      return 'output' in result
        ? addToolOutput({ tool, toolCallId, output: result.output })
        : addToolOutput({ tool, toolCallId, state: 'output-error', errorText: result.errorText });
    });
  }, [addToolOutput, approvals, toolSignal]);

  useLayoutEffect(() => {
    latest.current = { notebook, dispatch, preapproved, messages };
    startTool.current = runTool;
  });

  const getToolCallApprover = useCallback((part: AgentMessagePart): ToolCallApprover | undefined => {
    // A call the service runs itself never waits for the user.
    if (!isCellChangingToolPart(part) || part.state.startsWith('output-') || part.providerExecuted) return undefined;
    if (approvals.decision(part.toolCallId) !== undefined) return undefined;
    return (allow) => { approvals.decide(part.toolCallId, allow); };
  }, [approvals]);

  const approveFirstToolCall = useCallback((allow: boolean) => {
    for (const message of latest.current.messages) {
      for (const part of message.parts) {
        const approver = getToolCallApprover(part);
        if (approver) return approver(allow);
      }
    }
  }, [getToolCallApprover]);

  useEffect(() => {
    if (!preapproved) return;
    for (const message of latest.current.messages) {
      for (const part of message.parts) getToolCallApprover(part)?.(true);
    }
  }, [preapproved, decisionCount, getToolCallApprover]);

  const send = useCallback((text: string, options?: SendOptions) => {
    toolAbort.current?.abort();
    toolAbort.current = new AbortController();
    if (options?.hidden) {
      void sendMessage({ text, metadata: { hidden: true } });
      return;
    }
    setMessages((current) => [
      ...current.filter((message) => !message.parts.some((part) => part.type === snapshotPartType)),
      notebookSnapshot(readNotebook(latest.current.notebook)),
    ]);
    void sendMessage({ text });
  }, [sendMessage, setMessages]);

  const stop = useCallback(() => {
    toolAbort.current?.abort();
    void stopChat();
  }, [stopChat]);

  useEffect(() => stop, [stop]);

  return {
    messages,
    status: chat.status === 'ready' && hasPendingToolInput(messages) ? 'executing' : chat.status,
    error: chat.error,
    send,
    stop,
    getToolCallApprover,
    approveFirstToolCall,
  };
}
