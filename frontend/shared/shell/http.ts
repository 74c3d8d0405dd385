// Web requests made by the native side for the page. A page's own `fetch` would meet
// CORS and could not set "User-Agent"; the shell's request service sends exactly the
// headers given, only to the addresses its scope allows, and follows no redirect.
//
// One request is five calls: "fetch" hands over the request (its body in base64) and
// answers its handle, "fetch_send" waits for the status and headers, "fetch_read_body"
// answers {done: false, chunk: base64} until {done: true}, and "fetch_cancel" /
// "fetch_cancel_body" stop it early.
import { invoke } from './bridge.ts';
import { fromBase64, toBase64 } from './base64.ts';

/** Header lines in the order they are sent; names keep the case they are given in. */
export type HeaderList = [name: string, value: string][];

export interface ShellRequestInit {
  method?: string;
  headers?: HeaderList;
  /** The body text, sent as UTF-8. */
  body?: string;
  /** Cancels the request; the answer promise then rejects with the signal's reason. */
  signal?: AbortSignal;
}

/** An answer with its whole body read. */
export interface ShellResponse {
  readonly status: number;
  readonly statusText: string;
  /** Whether the status is in 200 to 299. */
  readonly ok: boolean;
  readonly url: string;
  readonly headers: Headers;
  readonly body: Uint8Array;
  text(): string;
  /** The body parsed as JSON; throws a SyntaxError when it is not JSON. */
  json(): unknown;
}

type BodyPiece = { done: true } | { done: false; chunk: string };

interface FetchHead {
  status: number;
  statusText: string;
  url: string;
  headers: HeaderList;
}

/** Sends a request through the shell and reads its answer to the end. */
export async function fetch(url: string, init: ShellRequestInit = {}): Promise<ShellResponse> {
  const { signal } = init;
  signal?.throwIfAborted();
  const rid = await invoke<number>('plugin:http|fetch', {
    method: init.method ?? 'GET',
    url,
    headers: init.headers ?? [],
    data: init.body === undefined ? null : toBase64(new TextEncoder().encode(init.body)),
  });
  let reading = false;
  const cancel = () => {
    invoke(reading ? 'plugin:http|fetch_cancel_body' : 'plugin:http|fetch_cancel', { rid }).catch(() => {});
  };
  if (signal?.aborted) {
    cancel();
    throw signal.reason;
  }
  signal?.addEventListener('abort', cancel, { once: true });
  try {
    const head = await unlessAborted(invoke<FetchHead>('plugin:http|fetch_send', { rid }), signal);
    reading = true;
    const chunks: Uint8Array[] = [];
    for (;;) {
      const piece = await unlessAborted(invoke<BodyPiece>('plugin:http|fetch_read_body', { rid }), signal);
      if (piece.done) break;
      chunks.push(fromBase64(piece.chunk));
    }
    return response(head, concat(chunks));
  } finally {
    signal?.removeEventListener('abort', cancel);
  }
}

function response(head: FetchHead, body: Uint8Array): ShellResponse {
  const text = () => new TextDecoder().decode(body);
  return {
    status: head.status,
    statusText: head.statusText,
    ok: head.status >= 200 && head.status <= 299,
    url: head.url,
    headers: new Headers(head.headers),
    body,
    text,
    json: () => JSON.parse(text()),
  };
}

/** Settles like the promise, or rejects with the signal's reason as soon as it aborts. */
function unlessAborted<T>(promise: Promise<T>, signal: AbortSignal | undefined): Promise<T> {
  if (!signal) return promise;
  return new Promise<T>((resolve, reject) => {
    const onAbort = () => reject(signal.reason);
    if (signal.aborted) return onAbort();
    signal.addEventListener('abort', onAbort, { once: true });
    promise.then(resolve, reject).finally(() => signal.removeEventListener('abort', onAbort));
  });
}

function concat(chunks: Uint8Array[]): Uint8Array {
  if (chunks.length === 1) return chunks[0];
  const all = new Uint8Array(chunks.reduce((n, c) => n + c.length, 0));
  let at = 0;
  for (const c of chunks) {
    all.set(c, at);
    at += c.length;
  }
  return all;
}
