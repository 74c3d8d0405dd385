// The messages between the editor page and this runtime page, and the one channel
// through which they pass: only the embedding window is listened to, and once its
// origin is known every message goes to that origin alone.

/** The transpiled form of a cell as the update actions carry it. */
export interface TranspiledFields {
  body: string;
  inputs?: string[];
  outputs?: string[];
  output?: string;
  autodisplay?: boolean;
  autoview?: boolean;
  automutable?: boolean;
}

/** One element of an "update" message's `actions`. */
export type UpdateAction =
  | ({ type: 'insert'; id: number; nextId: number | null; mode?: string; author?: string } & TranspiledFields)
  | ({ type: 'modify'; id: number } & TranspiledFields)
  | { type: 'move'; id: number; nextId: number | null }
  | { type: 'remove'; id: number }
  | { type: 'attachFile' | 'detachFile'; file: unknown }
  | { type: 'resize'; id: number; height: number }
  | { type: 'theme'; theme: string };

/** Which side of a cell's code editor its output stands on. */
export type Order = 'worker' | 'editor';

/** Messages that the editor page sends. */
export type InboundMessage =
  | { type: 'hello' }
  | { type: 'init'; order?: Order; root?: string; proxy?: string }
  | { type: 'update'; actions?: UpdateAction[] }
  | { type: 'reload' }
  | { type: 'retitle'; key: string; id?: number }
  | { type: 'inspect'; key: string; id: number }
  | { type: 'findExports'; key: string; ids: number[] }
  | { type: 'getExports'; key: string; ids: number[]; mimeType: string }
  | { type: 'query' | 'interpret'; id: number; success?: true; error?: string };

/** The evaluation states the editor shows on a cell's run bar. */
export type Status = 'pending' | 'fulfilled' | 'rejected';

/** The channel to the embedding editor page. */
export class Channel {
  private origin: string | null = null;

  constructor(private readonly parent: Window) {}

  /**
   * Whether a message event comes from the embedding page. The first accepted message
   * fixes the origin that later messages must come from and that answers go to.
   */
  accept(event: MessageEvent): boolean {
    if (event.source !== this.parent || !isMessage(event.data)) return false;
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

function isMessage(data: unknown): data is { type: string } {
  return typeof data === 'object' && data !== null && typeof (data as { type?: unknown }).type === 'string';
}
