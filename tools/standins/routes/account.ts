// Routes of this stand-in service. Each route answers one method and path as the real
// service does; see tools/standins/README.md.
import { createHash, randomBytes, randomUUID } from 'node:crypto';
import type { Route, ServiceState, StandinRequest, StandinResponse } from '../core.ts';

/**
 * A device sign-in request as the stand-in keeps it. Polls answer "pending" until
 * `acceptAfterMs` (default 2000) has passed since the request was made, then one
 * "accepted" with a new key, then "consumed"; after `expireAfterMs` (default ten
 * minutes) a request still pending answers "expired". Tests that need other answers
 * (an odd status, a server error, a slow answer) script them with rules.
 */
export interface DeviceSignIn {
  confirmationCode: string;
  created: number;
  state: 'pending' | 'accepted';
}

function signIns(service: ServiceState): Map<string, DeviceSignIn> {
  return (service.data.signIns ??= new Map<string, DeviceSignIn>()) as Map<string, DeviceSignIn>;
}

function option(service: ServiceState, name: string, fallback: number): number {
  const value = service.data[name];
  return typeof value === 'number' ? value : fallback;
}

function jsonBody(request: StandinRequest): Record<string, unknown> | undefined {
  try {
    const value: unknown = JSON.parse(request.body);
    return value && typeof value === 'object' && !Array.isArray(value) ? (value as Record<string, unknown>) : undefined;
  } catch {
    return undefined;
  }
}

const badRequest = (message: string): StandinResponse => ({ status: 400, body: { error: message } });

function confirmationCode(): string {
  const letters = 'ABCDEFGHJKLMNPQRSTUVWXYZ23456789';
  const pick = Array.from(randomBytes(8), (b) => letters[b % letters.length]).join('');
  return `${pick.slice(0, 4)}-${pick.slice(4)}`;
}

/** Device sign-in: "/app/auth/request" makes a request, "/app/auth/request/poll" follows it. */
export const deviceSignInRoutes: Route[] = [
  {
    method: 'POST',
    path: '/app/auth/request',
    handle(request, service) {
      const body = jsonBody(request);
      if (!body || !Array.isArray(body.scopes) || typeof body.deviceDescription !== 'string') {
        return badRequest('expected {"scopes":[…],"deviceDescription":…}');
      }
      const id = randomUUID();
      const signIn: DeviceSignIn = { confirmationCode: confirmationCode(), created: Date.now(), state: 'pending' };
      signIns(service).set(id, signIn);
      return { body: { id, confirmationCode: signIn.confirmationCode } };
    },
  },
  {
    method: 'POST',
    path: '/app/auth/request/poll',
    handle(request, service) {
      const id = jsonBody(request)?.id;
      if (typeof id !== 'string') return badRequest('expected {"id":…}');
      const signIn = signIns(service).get(id);
      if (!signIn) return { status: 404, body: { error: 'no such sign-in request' } };
      const age = Date.now() - signIn.created;
      if (signIn.state === 'accepted') return { body: { status: 'consumed' } };
      if (age >= option(service, 'expireAfterMs', 600_000)) return { body: { status: 'expired' } };
      if (age < option(service, 'acceptAfterMs', 2000)) return { body: { status: 'pending' } };
      signIn.state = 'accepted';
      const key = `qv-standin-${randomBytes(16).toString('hex')}`;
      ((service.data.issuedKeys ??= []) as string[]).push(key);
      return { body: { status: 'accepted', apiKey: { key } } };
    },
  },
];

/** The form of the keys this stand-in issues; any such key is still known after a restart. */
const standinKey = /^qv-standin-[0-9a-f]{32}$/;

/** The user a key belongs to: the same id for the same key, every time. */
export function userIdFor(key: string): string {
  return `user-${createHash('sha256').update(key).digest('hex').slice(0, 12)}`;
}

/**
 * The account check, "GET /app/user" with "Authorization: apikey KEY": 200 and the
 * user (`{"id": …}`) for a key of the stand-in's own form, 401 otherwise. Other answers
 * (a 403, a 503, a body that is not JSON) are scripted with rules; the request's
 * headers are in the service's records.
 */
export const accountCheckRoutes: Route[] = [
  {
    method: 'GET',
    path: '/app/user',
    handle(request) {
      const authorization = request.headers.authorization ?? '';
      const key = authorization.startsWith('apikey ') ? authorization.slice('apikey '.length) : '';
      if (!standinKey.test(key)) return { status: 401, body: { error: 'invalid api key' } };
      return { body: { id: userIdFor(key) } };
    },
  },
];

export const routes: Route[] = [...deviceSignInRoutes, ...accountCheckRoutes];
