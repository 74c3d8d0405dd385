import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startStandins, type Standins } from '../standins.ts';

const tlsDir = mkdtempSync(join(tmpdir(), 'standins-account-'));

describe('account stand-in: device sign-in', () => {
  let standins: Standins;
  const service = () => standins.services.account;
  const post = async (path: string, body: unknown) => {
    const answer = await fetch(`${service().origin}${path}`, { method: 'POST', body: typeof body === 'string' ? body : JSON.stringify(body) });
    return { status: answer.status, body: await answer.json() };
  };
  const start = () => post('/app/auth/request', { scopes: ['desktop:default'], deviceDescription: 'Quorvalent Desktop' });

  beforeAll(async () => { standins = await startStandins({ ports: 'free', tlsDir, only: ['account'] }); });
  afterAll(async () => { await standins.close(); rmSync(tlsDir, { recursive: true, force: true }); });
  beforeEach(() => standins.reset());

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
