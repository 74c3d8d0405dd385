// The one channel through which the editor page's messages and this page's pass: only
// the embedding window is listened to, and once its origin is known every message goes
// to that origin alone. The messages themselves are typed in the notebook package.
import { isProtocolMessage } from '@quorvalent/notebook/runtime-protocol';

/** The channel to the embedding editor page. */
export class Channel {
  private origin: string | null = null;

  constructor(private readonly parent: Window) {}

  /**
   * Whether a message event comes from the embedding page. The first accepted message
   * fixes the origin that later messages must come from and that answers go to.
   */
  accept(event: MessageEvent): boolean {
    if (event.source !== this.parent || !isProtocolMessage(event.data)) return false;
    // An opaque origin cannot be targeted; keep answering "*" in that case only.
    if (event.origin === 'null' || !event.origin) return this.origin === null;
    if (this.origin === null) this.origin = event.origin;
    return event.origin === this.origin;
  }

  /** Posts a message to the embedding page. */
  post(message: { type: string; [field: string]: unknown }): void {
    this.parent.postMessage(message, this.origin ?? '*');
  }
}

/** Request ids of this page's own "query" and "interpret" messages, and their answers. */
export class PendingRequests {
  private next = 1;
  private readonly waiting = new Map<number, { resolve: () => void; reject: (error: Error) => void }>();

  constructor(private readonly channel: Channel) {}

  /** Sends a request and completes when the editor answers it with success, or fails with its error text. */
  send(type: 'query' | 'interpret', fields: Record<string, unknown>): Promise<void> {
    const id = this.next++;
    return new Promise<void>((resolve, reject) => {
      this.waiting.set(id, { resolve, reject });
      try {
        this.channel.post({ type, id, ...fields });
      } catch (error) {
        this.waiting.delete(id);
        reject(error as Error);
      }
    });
  }

  /** Completes the request that an answer names; answers to unknown ids are dropped. */
  answer(message: { id: number; success?: true; error?: string }): void {
    const request = this.waiting.get(message.id);
    if (!request) return;
    this.waiting.delete(message.id);
    if (typeof message.error === 'string' || message.success !== true) request.reject(new Error(String(message.error ?? 'request failed')));
    else request.resolve();
  }
}
