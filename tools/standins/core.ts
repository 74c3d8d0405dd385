// The stand-ins of the maker's services: small HTTP (and, for the update feed, HTTPS)
// servers on 127.0.0.1 that answer what the real services answer, record every request
// they receive, and can be scripted per test. Each service lives on its own port, so
// the program's settings (context/settings.json) point at them one by one.
import { createServer as createHttpServer, type IncomingMessage, type Server, type ServerResponse } from 'node:http';
import { createServer as createHttpsServer } from 'node:https';
import { readFileSync } from 'node:fs';
import type { AddressInfo } from 'node:net';

/** One request as a stand-in received it. */
export interface StandinRequest {
  service: string;
  method: string;
  path: string;
  query: Record<string, string>;
  headers: Record<string, string>;
  body: string;
  time: number;
}

/** What a route or a scripted rule answers. A string or object body is sent as is / as JSON. */
export interface StandinResponse {
  status?: number;
  headers?: Record<string, string>;
  body?: string | Buffer | object;
  /** Milliseconds to wait before answering. */
  delay?: number;
  /**
   * Sent after the headers, piece by piece, instead of `body`; the signal aborts when the
   * connection closes (the client went away or the service is closing).
   */
  stream?: (signal: AbortSignal) => AsyncIterable<string>;
}

/** A route of a service: its built-in answer to a method and path. */
export interface Route {
  method: string;
  path: string | RegExp;
  handle(request: StandinRequest, service: ServiceState): StandinResponse | Promise<StandinResponse>;
}

/** A scripted answer, which takes precedence over the routes for the requests it matches. */
export interface ScriptRule extends StandinResponse {
  method?: string;
  path: string;
  /** How many requests it answers before it is used up (unlimited when absent). */
  times?: number;
}

/** What a service keeps between requests; routes may keep their own state in `data`. */
export interface ServiceState {
  name: string;
  origin: string;
  records: StandinRequest[];
  rules: ScriptRule[];
  data: Record<string, unknown>;
}

export interface ServiceDefinition {
  name: string;
  port: number;
  routes: Route[];
  tls?: { key: string; cert: string };
}

export interface RunningService extends ServiceState {
  port: number;
  close(): Promise<void>;
}

function matches(path: string | RegExp, actual: string): boolean {
  return typeof path === 'string' ? path === actual : path.test(actual);
}

async function readBody(req: IncomingMessage): Promise<string> {
  const chunks: Buffer[] = [];
  for await (const chunk of req) chunks.push(chunk as Buffer);
  return Buffer.concat(chunks).toString('utf8');
}

async function send(res: ServerResponse, answer: StandinResponse): Promise<void> {
  const headers: Record<string, string> = { ...answer.headers };
  if (answer.stream) {
    const closed = new AbortController();
    res.on('close', () => closed.abort());
    res.on('error', () => closed.abort());
    res.writeHead(answer.status ?? 200, headers);
    res.flushHeaders();
    for await (const piece of answer.stream(closed.signal)) {
      if (closed.signal.aborted) break;
      res.write(piece);
    }
    if (!closed.signal.aborted) res.end();
    return;
  }
  let body: string | Buffer = '';
  if (Buffer.isBuffer(answer.body) || typeof answer.body === 'string') body = answer.body;
  else if (answer.body !== undefined) {
    body = JSON.stringify(answer.body);
    headers['content-type'] ??= 'application/json';
  }
  res.writeHead(answer.status ?? 200, headers);
  res.end(body);
}

/**
 * Handles the control routes every service has: health, records, script, reset. Paths
 * that begin with "/__" are never recorded, so a service's own control routes may use them.
 */
function control(state: ServiceState, request: StandinRequest): StandinResponse | undefined {
  switch (`${request.method} ${request.path}`) {
    case 'GET /__health':
      return { body: { ok: true, service: state.name } };
    case 'GET /__records':
      return { body: state.records };
    case 'POST /__script':
      state.rules.push(JSON.parse(request.body) as ScriptRule);
      return { body: { ok: true } };
    case 'POST /__reset':
      state.records.length = 0;
      state.rules.length = 0;
      for (const key of Object.keys(state.data)) delete state.data[key];
      return { body: { ok: true } };
  }
  return undefined;
}

/** Starts one service on 127.0.0.1 (port 0 picks a free port). */
export async function startService(definition: ServiceDefinition): Promise<RunningService> {
  const state: ServiceState = { name: definition.name, origin: '', records: [], rules: [], data: {} };
  const handler = async (req: IncomingMessage, res: ServerResponse) => {
    const url = new URL(req.url ?? '/', 'http://127.0.0.1');
    const headers: Record<string, string> = {};
    for (const [k, v] of Object.entries(req.headers)) headers[k] = Array.isArray(v) ? v.join(', ') : (v ?? '');
    const request: StandinRequest = {
      service: definition.name,
      method: req.method ?? 'GET',
      path: url.pathname,
      query: Object.fromEntries(url.searchParams),
      headers,
      body: await readBody(req),
      time: Date.now(),
    };
    try {
      const controlled = control(state, request);
      if (controlled) return await send(res, controlled);
      if (!request.path.startsWith('/__')) state.records.push(request);
      const rule = state.rules.find((r) => (r.method ?? request.method) === request.method && r.path === request.path);
      let answer: StandinResponse;
      if (rule) {
        if (rule.times !== undefined && --rule.times <= 0) state.rules.splice(state.rules.indexOf(rule), 1);
        answer = rule;
      } else {
        const route = definition.routes.find((r) => r.method === request.method && matches(r.path, request.path));
        answer = route ? await route.handle(request, state) : { status: 404, body: 'not found' };
      }
      if (answer.delay) await new Promise((resolve) => setTimeout(resolve, answer.delay));
      await send(res, answer);
    } catch (error) {
      if (res.headersSent) res.destroy();
      else await send(res, { status: 500, body: `stand-in ${definition.name}: ${(error as Error).message}` });
    }
  };
  const server: Server = definition.tls
    ? createHttpsServer({ key: readFileSync(definition.tls.key), cert: readFileSync(definition.tls.cert) }, handler)
    : createHttpServer(handler);
  await new Promise<void>((resolve, reject) => {
    server.once('error', reject);
    server.listen(definition.port, '127.0.0.1', () => resolve());
  });
  const port = (server.address() as AddressInfo).port;
  state.origin = `${definition.tls ? 'https' : 'http'}://127.0.0.1:${port}`;
  return Object.assign(state, {
    port,
    close: () => new Promise<void>((resolve) => { server.closeAllConnections(); server.close(() => resolve()); }),
  });
}
