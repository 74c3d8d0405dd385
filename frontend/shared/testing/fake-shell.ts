// A stand-in for the native side of the bridge, for page tests in jsdom and Chromium:
// it answers the shell services the pages call, records every call with its time, and
// hands each web request to a handler the test provides.
import { nativeEvents, type Transport } from '../shell/bridge.ts';
import type { HeaderList } from '../shell/http.ts';
import { fromBase64, toBase64 } from '../shell/base64.ts';

/** One web request as the fake shell received it; `signal` aborts when the page cancels it. */
export interface FakeRequest {
  readonly method: string;
  readonly url: string;
  readonly headers: HeaderList;
  readonly body: string | null;
  readonly signal: AbortSignal;
}

export interface FakeAnswer {
  status: number;
  statusText?: string;
  headers?: HeaderList;
  body?: string;
}

export interface FakeCall {
  cmd: string;
  args: Record<string, unknown>;
  time: number;
}

interface Pending {
  request: FakeRequest;
  controller: AbortController;
  body?: string;
}

export class FakeShell {
  readonly calls: FakeCall[] = [];
  readonly requests: FakeRequest[] = [];
  /** Store contents by store name. */
  readonly stores = new Map<string, Map<string, unknown>>();
  version = '1.6.0';
  /** Answers the web requests; by default every request fails with 404. */
  http: (request: FakeRequest) => FakeAnswer | Promise<FakeAnswer> = () => ({ status: 404, statusText: 'Not Found' });
  /** Answers of the program's own commands by name; any other name is "not found". */
  commands: Record<string, (args: Record<string, unknown>) => unknown> = {};

  /** Listener ids by event name, as the page registered them. */
  readonly listeners = new Map<string, Set<number>>();
  /** Whether the page destroyed its window. */
  destroyed = false;

  private readonly storeRids = new Map<number, string>();
  private readonly pending = new Map<number, Pending>();
  private nextRid = 1;

  /** The calls made so far with this name. */
  callsOf(cmd: string): FakeCall[] {
    return this.calls.filter((c) => c.cmd === cmd);
  }

  /** Sends a window event to the page, as the native side does. */
  emit(name: string, payload: unknown = null): void {
    nativeEvents.event(name, payload);
  }

  /** The user asks to close the window: resolves with whether the page refused. */
  requestClose(): Promise<boolean> {
    return nativeEvents.closeRequested();
  }

  readonly transport: Transport = async (cmd, args) => {
    this.calls.push({ cmd, args, time: Date.now() });
    switch (cmd) {
      case 'plugin:app|version':
        return this.version;
      case 'plugin:store|load': {
        const name = String(args.path);
        if (!this.stores.has(name)) this.stores.set(name, new Map());
        const rid = this.nextRid++;
        this.storeRids.set(rid, name);
        return rid;
      }
      case 'plugin:store|get': {
        const store = this.store(args.rid);
        const key = String(args.key);
        return [store.get(key) ?? null, store.has(key)];
      }
      case 'plugin:store|set':
      case 'plugin:store|delete': {
        const store = this.store(args.rid);
        const key = String(args.key);
        if (cmd === 'plugin:store|delete') return store.delete(key);
        store.set(key, args.value ?? null);
        return null;
      }
      case 'plugin:store|save':
        this.store(args.rid);
        return null;
      case 'plugin:window|close':
        return null;
      case 'plugin:window|destroy':
        this.destroyed = true;
        return null;
      case 'plugin:event|listen': {
        const id = this.nextRid++;
        const name = String(args.event);
        if (!this.listeners.has(name)) this.listeners.set(name, new Set());
        this.listeners.get(name)!.add(id);
        return id;
      }
      case 'plugin:event|unlisten':
        this.listeners.get(String(args.event))?.delete(Number(args.eventId));
        return null;
      case 'plugin:http|fetch':
        return this.open(args);
      case 'plugin:http|fetch_send':
        return this.send(this.take(args.rid));
      case 'plugin:http|fetch_read_body': {
        const pending = this.take(args.rid);
        const body = pending.body;
        pending.body = undefined;
        if (body === undefined) this.pending.delete(Number(args.rid));
        return body === undefined ? { done: true } : { done: false, chunk: toBase64(new TextEncoder().encode(body)) };
      }
      case 'plugin:http|fetch_cancel':
      case 'plugin:http|fetch_cancel_body':
        this.pending.get(Number(args.rid))?.controller.abort();
        this.pending.delete(Number(args.rid));
        return null;
    }
    const command = this.commands[cmd];
    if (!command) throw `Command ${cmd} not found`;
    return command(args);
  };

  private store(rid: unknown): Map<string, unknown> {
    const name = this.storeRids.get(Number(rid));
    if (name === undefined) throw `unknown store ${String(rid)}`;
    return this.stores.get(name)!;
  }

  private open(args: Record<string, unknown>): number {
    const controller = new AbortController();
    const request: FakeRequest = {
      method: String(args.method),
      url: String(args.url),
      headers: args.headers as HeaderList,
      body: typeof args.data === 'string' ? new TextDecoder().decode(fromBase64(args.data)) : null,
      signal: controller.signal,
    };
    const rid = this.nextRid++;
    this.requests.push(request);
    this.pending.set(rid, { request, controller });
    return rid;
  }

  private take(rid: unknown): Pending {
    const pending = this.pending.get(Number(rid));
    if (!pending) throw `unknown request ${String(rid)}`;
    return pending;
  }

  private async send(pending: Pending) {
    const cancelled = new Promise<never>((_, reject) => {
      pending.controller.signal.addEventListener('abort', () => reject('request cancelled'), { once: true });
    });
    cancelled.catch(() => {});
    const answer = await Promise.race([Promise.resolve(pending.request).then(this.http), cancelled]);
    pending.body = answer.body ?? '';
    return {
      status: answer.status,
      statusText: answer.statusText ?? '',
      url: pending.request.url,
      headers: answer.headers ?? [],
    };
  }
}
