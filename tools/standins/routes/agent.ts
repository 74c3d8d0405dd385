// Routes of this stand-in service. Each route answers one method and path as the real
// service does; see tools/standins/README.md.
//
// The agent service: "POST /api/notebook" takes the assistant's conversation and answers
// with a UI message stream (server-sent events, one JSON chunk per event). What it
// answers is scripted per test as a list of turns, one per request.
import { UI_MESSAGE_STREAM_HEADERS } from 'ai';
import type { Route, ServiceState, StandinRequest, StandinResponse } from '../core.ts';

/** One chunk of the UI message stream, such as `{type: "text-delta", id, delta}`. */
export type AgentChunk = { readonly type: string; readonly [member: string]: unknown };

/** A pause in a streamed turn: the stream waits there until a test releases the hold. */
export interface AgentHold {
  readonly hold: string;
}

/**
 * One scripted answer. An HTTP failure: `{status, body}`. A stream: its chunks (and
 * holds) in order, `delayMs` between two chunks, then "[DONE]"; with `hang` the stream
 * stays open after its chunks until the client goes away.
 */
export type AgentTurn =
  | { readonly status: number; readonly body?: string }
  | { readonly chunks: readonly (AgentChunk | AgentHold)[]; readonly delayMs?: number; readonly hang?: boolean };

/** One request to "/api/notebook" with its body parsed (undefined when it is not JSON). */
export interface AgentRequest {
  readonly headers: Record<string, string>;
  readonly body: AgentRequestBody | undefined;
}

export interface AgentRequestBody {
  readonly provider?: unknown;
  readonly id?: unknown;
  readonly messages?: readonly AgentRequestMessage[];
  readonly trigger?: unknown;
  readonly messageId?: unknown;
  readonly [member: string]: unknown;
}

export interface AgentRequestMessage {
  readonly id: string;
  readonly role: string;
  readonly metadata?: { readonly hidden?: boolean };
  readonly parts: readonly { readonly type: string; readonly [member: string]: unknown }[];
}

/** The request headers a page may send to the agent service across origins. */
export const agentRequestHeaders = ['content-type', 'authorization', 'x-provider-api-key', 'x-quorvalent-device'];

const apiPath = '/api/notebook';

interface HoldState {
  reached: Promise<void>;
  reach: () => void;
  released: Promise<void>;
  release: () => void;
}

function turns(service: ServiceState): AgentTurn[] {
  return (service.data.turns ??= []) as AgentTurn[];
}

function holds(service: ServiceState): Map<string, HoldState> {
  return (service.data.holds ??= new Map<string, HoldState>()) as Map<string, HoldState>;
}

function hold(service: ServiceState, name: string): HoldState {
  let state = holds(service).get(name);
  if (!state) {
    let reach = () => {};
    let release = () => {};
    const reached = new Promise<void>((resolve) => { reach = resolve; });
    const released = new Promise<void>((resolve) => { release = resolve; });
    state = { reached, reach, released, release };
    holds(service).set(name, state);
  }
  return state;
}

/** Replaces the turns still to come; each request to "/api/notebook" takes the first. */
export function setAgentTurns(service: ServiceState, next: readonly AgentTurn[]): void {
  turns(service).splice(0, Infinity, ...next);
}

/** Resolves once a streamed turn has come to the hold `name` (at once when it has already). */
export function agentHoldReached(service: ServiceState, name: string): Promise<void> {
  return hold(service, name).reached;
}

/** Lets a stream waiting at the hold `name` go on (or pass it at once, when it is yet to come). */
export function releaseAgentHold(service: ServiceState, name: string): void {
  hold(service, name).release();
}

/** The requests to "/api/notebook" received so far, in order. */
export function agentRequests(service: ServiceState): AgentRequest[] {
  return service.records
    .filter((record) => record.method === 'POST' && record.path === apiPath)
    .map((record) => ({ headers: record.headers, body: parseBody(record.body) }));
}

function parseBody(text: string): AgentRequestBody | undefined {
  try {
    const value: unknown = JSON.parse(text);
    return value && typeof value === 'object' && !Array.isArray(value) ? (value as AgentRequestBody) : undefined;
  } catch {
    return undefined;
  }
}

/** The cross-origin headers of every answer: the editor page's origin differs from the service's. */
function corsHeaders(request: StandinRequest): Record<string, string> {
  const origin = request.headers.origin;
  return origin ? { 'access-control-allow-origin': origin, vary: 'Origin' } : {};
}

function wait(ms: number, signal: AbortSignal): Promise<void> {
  return new Promise((resolve) => {
    if (signal.aborted) return resolve();
    const timer = setTimeout(done, ms);
    function done() {
      clearTimeout(timer);
      signal.removeEventListener('abort', done);
      resolve();
    }
    signal.addEventListener('abort', done);
  });
}

function until(promise: Promise<void>, signal: AbortSignal): Promise<void> {
  return Promise.race([promise, wait(2 ** 31 - 1, signal)]);
}

async function* streamTurn(service: ServiceState, turn: Extract<AgentTurn, { chunks: unknown }>, signal: AbortSignal): AsyncGenerator<string> {
  let first = true;
  for (const item of turn.chunks) {
    if (signal.aborted) return;
    if ('hold' in item && typeof item.hold === 'string') {
      const state = hold(service, item.hold);
      state.reach();
      await until(state.released, signal);
      continue;
    }
    if (!first && turn.delayMs) await wait(turn.delayMs, signal);
    first = false;
    yield `data: ${JSON.stringify(item)}\n\n`;
  }
  if (turn.hang) {
    await wait(2 ** 31 - 1, signal);
    return;
  }
  yield 'data: [DONE]\n\n';
}

/** The answer when no turn is scripted: a short text that repeats the last prompt. */
function defaultTurn(body: AgentRequestBody | undefined): AgentTurn {
  const last = body?.messages?.at(-1);
  const text = last?.role === 'user' ? last.parts.find((part) => part.type === 'text')?.text : undefined;
  const reply = typeof text === 'string' ? `The stand-in agent read: ${text}` : 'The stand-in agent has nothing to say.';
  return {
    chunks: [
      { type: 'start' },
      { type: 'start-step' },
      { type: 'text-start', id: 't' },
      { type: 'text-delta', id: 't', delta: reply },
      { type: 'text-end', id: 't' },
      { type: 'finish-step' },
      { type: 'finish' },
    ],
  };
}

function answer(request: StandinRequest, service: ServiceState): StandinResponse {
  const cors = corsHeaders(request);
  const turn = turns(service).shift() ?? defaultTurn(parseBody(request.body));
  if ('status' in turn) return { status: turn.status, headers: { ...cors, 'content-type': 'text/plain' }, body: turn.body ?? '' };
  return { headers: { ...UI_MESSAGE_STREAM_HEADERS, ...cors }, stream: (signal) => streamTurn(service, turn, signal) };
}

export const routes: Route[] = [
  {
    method: 'OPTIONS',
    path: apiPath,
    handle: (request) => ({
      status: 204,
      headers: {
        ...corsHeaders(request),
        'access-control-allow-methods': 'POST',
        'access-control-allow-headers': agentRequestHeaders.join(', '),
        'access-control-max-age': '600',
      },
    }),
  },
  { method: 'POST', path: apiPath, handle: answer },
  // Control routes for tests of the real program (not recorded, like every "/__" path).
  {
    method: 'POST',
    path: '/__agent/turns',
    handle(request, service) {
      const next = parseBody(request.body)?.turns;
      if (!Array.isArray(next)) return { status: 400, body: { error: 'expected {"turns":[…]}' } };
      setAgentTurns(service, next as AgentTurn[]);
      return { body: { ok: true } };
    },
  },
  {
    method: 'POST',
    path: '/__agent/release',
    handle(request, service) {
      const name = parseBody(request.body)?.hold;
      if (typeof name !== 'string') return { status: 400, body: { error: 'expected {"hold":…}' } };
      releaseAgentHold(service, name);
      return { body: { ok: true } };
    },
  },
];
