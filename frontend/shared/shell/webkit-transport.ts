// The transport of the desktop program's web views. The shell's end of the bridge runs
// in a script world of its own in our page's top frame, out of reach of the page's
// scripts and of every frame inside the page; the two ends meet only through DOM events
// on the top document, each carrying one JSON text.
import type { NativeEvents, Transport } from './bridge.ts';

/** The attribute by which the shell's end announces itself; its value is the window's label. */
export const SHELL_ATTRIBUTE = 'data-quorvalent-shell';

const CALL = 'quorvalent-shell:call';
const ANSWER = 'quorvalent-shell:answer';
const EVENT = 'quorvalent-shell:event';
const CLOSE_ANSWER = 'quorvalent-shell:close-answer';

interface Answer {
  id: number;
  ok: boolean;
  value?: unknown;
  error?: string;
}

interface NativeEvent {
  event: string;
  payload: unknown;
  /** Set on a close request: the number the answer must carry. */
  close?: number;
}

/**
 * The transport for this document when the shell's end is present, else null (a plain
 * browser, a test page). Events from the native side go to `events`.
 */
export function webkitTransport(doc: Document, events: NativeEvents): Transport | null {
  if (!doc.documentElement?.hasAttribute(SHELL_ATTRIBUTE)) return null;
  const pending = new Map<number, { resolve: (value: unknown) => void; reject: (reason: string) => void }>();
  let nextId = 1;

  doc.addEventListener(ANSWER, (event) => {
    const answer = parse<Answer>(event);
    const waiting = answer && pending.get(answer.id);
    if (!waiting) return;
    pending.delete(answer.id);
    if (answer.ok) waiting.resolve(answer.value ?? null);
    else waiting.reject(String(answer.error));
  });

  doc.addEventListener(EVENT, (event) => {
    const message = parse<NativeEvent>(event);
    if (!message || typeof message.event !== 'string') return;
    if (typeof message.close === 'number') {
      const id = message.close;
      void events.closeRequested().then(
        (refused) => reply(doc, CLOSE_ANSWER, { id, refused }),
        // A listener that fails keeps the window: closing could lose unsaved work.
        () => reply(doc, CLOSE_ANSWER, { id, refused: true }),
      );
      return;
    }
    events.event(message.event, message.payload);
  });

  return (cmd, args) =>
    new Promise((resolve, reject) => {
      const id = nextId++;
      pending.set(id, { resolve, reject });
      reply(doc, CALL, { id, cmd, args });
    });
}

/** The label of this page's window as the shell told it, or null outside the shell. */
export function shellWindowLabel(doc: Document = document): string | null {
  return doc.documentElement?.getAttribute(SHELL_ATTRIBUTE) ?? null;
}

function reply(doc: Document, type: string, detail: unknown) {
  doc.dispatchEvent(new CustomEvent(type, { detail: JSON.stringify(detail) }));
}

function parse<T>(event: Event): T | undefined {
  const detail = (event as CustomEvent).detail;
  if (typeof detail !== 'string') return undefined;
  try {
    return JSON.parse(detail) as T;
  } catch {
    return undefined;
  }
}
