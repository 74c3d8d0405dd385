// A stand-in of the conversation hook for tests of the panel alone: the test sets the
// messages, status and error, and reads back what the panel asked of the hook. Used
// through a module mock of "../use-agent.ts":
//   vi.mock('../use-agent.ts', async (original) => (await import('./fake-agent.ts')).withFakeAgent(await original()));
import { useEffect, useSyncExternalStore } from 'react';
// Types only: the module mock of the hook's module imports this one.
import type { Agent, AgentMessage, AgentMessagePart, AgentStatus, SendOptions, ToolCallApprover, UseAgentOptions } from '../use-agent.ts';

const cellChangingTypes = new Set(['tool-insertCell', 'tool-editCell', 'tool-deleteCell']);

export class FakeAgent {
  messages: AgentMessage[] = [];
  status: AgentStatus = 'ready';
  error: Error | undefined = undefined;
  /** Every `send`, in order. */
  readonly sent: { text: string; options?: SendOptions }[] = [];
  stops = 0;
  /** The decisions by tool call id, in the order they were made. */
  readonly decisions = new Map<string, boolean>();
  /** The options of the latest render. */
  options: UseAgentOptions | undefined;
  /** How many hooks are mounted. */
  mounted = 0;

  private readonly listeners = new Set<() => void>();
  private version = 0;

  /** Changes what the hook reports and re-renders the views that use it. */
  set(fields: Partial<Pick<FakeAgent, 'messages' | 'status' | 'error'>>): void {
    Object.assign(this, fields);
    this.changed();
  }

  subscribe = (listener: () => void) => {
    this.listeners.add(listener);
    return () => void this.listeners.delete(listener);
  };

  snapshot = () => this.version;

  private changed(): void {
    this.version += 1;
    for (const listener of this.listeners) listener();
  }

  approver(part: AgentMessagePart): ToolCallApprover | undefined {
    if (!cellChangingTypes.has(part.type) || !('toolCallId' in part)) return undefined;
    if (part.state.startsWith('output-') || this.decisions.has(part.toolCallId)) return undefined;
    return (allow) => {
      if (this.decisions.has(part.toolCallId)) return;
      this.decisions.set(part.toolCallId, allow);
      this.changed();
    };
  }

  /** The hook as the panel sees it. */
  agent(): Agent {
    return {
      messages: this.messages,
      status: this.status,
      error: this.error,
      send: (text, options) => void this.sent.push(options ? { text, options } : { text }),
      stop: () => void (this.stops += 1),
      getToolCallApprover: (part) => this.approver(part),
      approveFirstToolCall: (allow) => {
        for (const message of this.messages) {
          for (const part of message.parts) {
            const approve = this.approver(part);
            if (approve) return approve(allow);
          }
        }
      },
    };
  }
}

/** The fake that the mocked `useAgent` reports; tests replace it before each case. */
export const fake: { current: FakeAgent } = { current: new FakeAgent() };

/** A replacement `useAgent` over `fake.current`. */
export function useFakeAgent(options: UseAgentOptions): Agent {
  const agent = fake.current;
  useSyncExternalStore(agent.subscribe, agent.snapshot);
  useEffect(() => {
    agent.mounted += 1;
    return () => void (agent.mounted -= 1);
  }, [agent]);
  agent.options = options;
  return agent.agent();
}

/** The hook's module with `useAgent` replaced by the fake; the predicates stay the real ones. */
export function withFakeAgent<Module extends object>(original: Module): Module {
  return { ...original, useAgent: useFakeAgent };
}
