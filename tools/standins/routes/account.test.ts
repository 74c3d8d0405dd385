import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startStandins, type Standins } from '../standins.ts';
import { userIdFor } from './account.ts';

const tlsDir = mkdtempSync(join(tmpdir(), 'standins-account-'));

let standins: Standins;
const service = () => standins.services.account;

beforeAll(async () => { standins = await startStandins({ ports: 'free', tlsDir, only: ['account'] }); });
afterAll(async () => { await standins.close(); rmSync(tlsDir, { recursive: true, force: true }); });
beforeEach(() => standins.reset());

describe('account stand-in: device sign-in', () => {
  const post = async (path: string, body: unknown) => {
    const answer = await fetch(`${service().origin}${path}`, { method: 'POST', body: typeof body === 'string' ? body : JSON.stringify(body) });
    return { status: answer.status, body: await answer.json() };
  };
  const start = () => post('/app/auth/request', { scopes: ['desktop:default'], deviceDescription: 'Quorvalent Desktop' });

  it('answers pending, then once accepted with a new key, then consumed', async () => {
    const { status, body } = await start();
    expect(status).toBe(200);
    expect(body).toEqual({ id: expect.any(String), confirmationCode: expect.stringMatching(/^[A-Z0-9]{4}-[A-Z0-9]{4}$/) });
    expect((await post('/app/auth/request/poll', { id: body.id })).body).toEqual({ status: 'pending' });
    service().data.acceptAfterMs = 0;
    const accepted = (await post('/app/auth/request/poll', { id: body.id })).body;
    expect(accepted).toEqual({ status: 'accepted', apiKey: { key: expect.stringMatching(/^qv-standin-[0-9a-f]{32}$/) } });
    expect(service().data.issuedKeys).toEqual([accepted.apiKey.key]);
    expect((await post('/app/auth/request/poll', { id: body.id })).body).toEqual({ status: 'consumed' });
    expect(service().records.map((r) => r.path)).toEqual(['/app/auth/request', ...Array(3).fill('/app/auth/request/poll')]);
  });

  it('lets a request expire', async () => {
    const { body } = await start();
    service().data.expireAfterMs = 0;
    expect((await post('/app/auth/request/poll', { id: body.id })).body).toEqual({ status: 'expired' });
  });

  it.each([
    ['/app/auth/request', 'not json', 400],
    ['/app/auth/request', { scopes: 'desktop:default' }, 400],
    ['/app/auth/request/poll', {}, 400],
    ['/app/auth/request/poll', { id: 'unknown' }, 404],
  ])('refuses %s with %j: %i', async (path, body, status) => {
    expect((await post(path, body)).status).toBe(status);
  });

  it('answers scripted rules first: an odd status, then a slow server error', async () => {
    const { body } = await start();
    service().rules.push({ path: '/app/auth/request/poll', body: { status: 'weird' }, times: 1 });
    service().rules.push({ path: '/app/auth/request/poll', status: 500, body: 'down', delay: 200, times: 1 });
    expect((await post('/app/auth/request/poll', { id: body.id })).body).toEqual({ status: 'weird' });
    const before = Date.now();
    const failed = await fetch(`${service().origin}/app/auth/request/poll`, { method: 'POST', body: JSON.stringify({ id: body.id }) });
    expect([failed.status, failed.statusText, Date.now() - before >= 190]).toEqual([500, 'Internal Server Error', true]);
    expect((await post('/app/auth/request/poll', { id: body.id })).body).toEqual({ status: 'pending' });
  });
});

describe('account stand-in: the account check', () => {
  const check = async (authorization?: string) => {
    const headers: Record<string, string> = { Accept: 'application/json', 'X-Quorvalent-Device': '' };
    if (authorization !== undefined) headers.Authorization = authorization;
    const answer = await fetch(`${service().origin}/app/user`, { headers });
    return { status: answer.status, body: await answer.text() };
  };

  it('knows a key it issued, even one from before a restart, as the same user every time', async () => {
    service().data.acceptAfterMs = 0;
    const post = (path: string, body: unknown) =>
      fetch(`${service().origin}${path}`, { method: 'POST', body: JSON.stringify(body) }).then((r) => r.json());
    const { id } = await post('/app/auth/request', { scopes: ['desktop:default'], deviceDescription: 'Quorvalent Desktop' });
    const { apiKey } = await post('/app/auth/request/poll', { id });
    const first = await check(`apikey ${apiKey.key}`);
    expect(first).toEqual({ status: 200, body: JSON.stringify({ id: userIdFor(apiKey.key) }) });
    standins.reset();
    expect(await check(`apikey ${apiKey.key}`)).toEqual(first);
    expect(userIdFor(apiKey.key)).toMatch(/^user-[0-9a-f]{12}$/);
  });

  it.each([
    ['no header', undefined],
    ['another scheme', `Bearer qv-standin-${'0'.repeat(32)}`],
    ['a key of another form', 'apikey not-a-standin-key'],
    ['an empty key', 'apikey '],
  ])('rejects %s with 401', async (_, authorization) => {
    expect((await check(authorization)).status).toBe(401);
  });

  it('answers scripted statuses and bodies, and records what it received', async () => {
    service().rules.push({ path: '/app/user', status: 503, body: 'down', times: 1 });
    service().rules.push({ path: '/app/user', status: 200, body: 'not json', times: 1 });
    expect(await check('apikey k')).toEqual({ status: 503, body: 'down' });
    expect(await check('apikey k')).toEqual({ status: 200, body: 'not json' });
    expect((await check('apikey k')).status).toBe(401);
    const records = service().records;
    expect(records.map((r) => [r.method, r.path])).toEqual(Array(3).fill(['GET', '/app/user']));
    expect(records[0].headers).toMatchObject({ accept: 'application/json', authorization: 'apikey k', 'x-quorvalent-device': '' });
  });
});
