import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startStandins, type Standins } from '../standins.ts';
import { beaconEvents } from './telemetry.ts';

const tlsDir = mkdtempSync(join(tmpdir(), 'standins-telemetry-'));

const record = (type: string) =>
  JSON.stringify({
    events: [{ data: { window_id: null }, device_id: 'd-1', event_version: 1, location: '', release: null, tags: {},
      time: '2026-01-01T00:00:00+00:00', type, user_agent: 'Quorvalent Desktop 1.6.0', user_id: null }],
    send_time: '2026-01-01T00:00:00+00:00',
  });

describe('telemetry stand-in', () => {
  let standins: Standins;
  const service = () => standins.services.telemetry;
  const send = (body: string, contentType = 'text/plain', signal?: AbortSignal) =>
    fetch(`${service().origin}/beacon-events`, { method: 'POST', headers: { 'content-type': contentType }, body, signal });

  beforeAll(async () => { standins = await startStandins({ ports: 'free', tlsDir, only: ['telemetry'] }); });
  afterAll(async () => { await standins.close(); rmSync(tlsDir, { recursive: true, force: true }); });
  beforeEach(() => standins.reset());

  it('keeps well-formed records and answers 200', async () => {
    expect((await send(record('desktop:launch'))).status).toBe(200);
    expect(beaconEvents(service()).map((e) => e.type)).toEqual(['desktop:launch']);
    expect(service().records[0].headers['content-type']).toBe('text/plain');
    expect(service().records[0].body).toBe(record('desktop:launch'));
  });

  it('refuses malformed records', async () => {
    expect((await send('{"events":[]}')).status).toBe(400);
    expect((await send(record('desktop:launch'), 'application/json')).status).toBe(400);
    expect(beaconEvents(service())).toEqual([]);
  });

  it('answers the status a test sets, or a scripted one, or never', async () => {
    service().data.answer = 503;
    expect((await send(record('desktop:file:new'))).status).toBe(503);
    service().rules.push({ method: 'POST', path: '/beacon-events', status: 500, times: 1 });
    expect((await send(record('desktop:file:new'))).status).toBe(500);
    service().data.answer = 'never';
    const hanging = send(record('desktop:file:save'), 'text/plain', AbortSignal.timeout(300));
    await expect(hanging).rejects.toThrow();
    expect(beaconEvents(service()).map((e) => e.type)).toEqual(['desktop:file:new', 'desktop:file:save']);
  });
});
