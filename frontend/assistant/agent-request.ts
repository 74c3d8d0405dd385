// The requests to the agent service: where they go, their headers and the provider id
// in their body, both worked out afresh for every request.
import { DefaultChatTransport, type UIMessage } from 'ai';
import type { NotebookHost } from '../editor/state/notebook-context.ts';

/** The local-storage key of the model provider the agent should use. */
export const providerStorageKey = 'LLM_PROVIDER';

/** The provider when none is stored. */
export const defaultProvider = 'claude-sonnet-4-6';

/** The stored provider id, or the default; a page whose storage cannot be read has none stored. */
export function readProvider(): string {
  try {
    return globalThis.localStorage.getItem(providerStorageKey) ?? defaultProvider;
  } catch {
    return defaultProvider;
  }
}

/** The conversation endpoint on the agent origin (the page's own origin when the host names none). */
export function agentApiUrl(agentOrigin: string | undefined): string {
  return new URL('/api/notebook', agentOrigin ?? globalThis.location.origin).href;
}

/**
 * The chat transport of one conversation. `host` is read for every request, so a key
 * stored or removed meanwhile counts for the next request.
 */
export function createAgentTransport<Message extends UIMessage>(host: () => NotebookHost | undefined): DefaultChatTransport<Message> {
  return new DefaultChatTransport<Message>({
    api: agentApiUrl(host()?.agentOrigin),
    headers: async () => (await host()?.getAgentHeaders?.()) ?? {},
    body: () => ({ provider: readProvider() }),
  });
}
