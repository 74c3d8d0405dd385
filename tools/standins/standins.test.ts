import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { spawn } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { request as httpsRequest } from 'node:https';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startStandins, type Standins } from './standins.ts';

const tlsDir = mkdtempSync(join(tmpdir(), 'standins-tls-'));

describe('stand-in services', () => {
  let standins: Standins;
  beforeAll(async () => { standins = await startStandins({ ports: 'free', tlsDir }); });
  afterAll(async () => { await standins.close(); rmSync(tlsDir, { recursive: true, force: true }); });

  it('every service answers its health route on loopback', async () => {
    for (const [name, service] of Object.entries(standins.services)) {
      if (service.origin.startsWith('https:')) continue;
      expect(service.origin).toMatch(/^http:\/\/127\.0\.0\.1:\d+$/);
      const answer = await fetch(`${service.origin}/__health`).then((r) => r.json());
      expect(answer).toEqual({ ok: true, service: name });
    }
  });

  it('records requests and answers scripted rules before its routes, for as many times as asked', async () => {
    const { origin } = standins.services.telemetry;
    await fetch(`${origin}/__script`, { method: 'POST', body: JSON.stringify({ method: 'POST', path: '/x', status: 418, body: 'teapot', times: 1 }) });
    const first = await fetch(`${origin}/x?a=1`, { method: 'POST', body: 'hello', headers: { 'x-test': 'yes' } });
    expect([first.status, await first.text()]).toEqual([418, 'teapot']);
    const second = await fetch(`${origin}/x`, { method: 'POST' });
    expect(second.status).toBe(404);
    const records = await fetch(`${origin}/__records`).then((r) => r.json());
    expect(records).toHaveLength(2);
    expect(records[0]).toMatchObject({ service: 'telemetry', method: 'POST', path: '/x', query: { a: '1' }, body: 'hello' });
    expect(records[0].headers['x-test']).toBe('yes');
    await fetch(`${origin}/__reset`, { method: 'POST' });
    expect(await fetch(`${origin}/__records`).then((r) => r.json())).toEqual([]);
  });

  it('serves the update feed over https with a certificate of the test CA only', async () => {
    const { port } = standins.services.update;
    const get = (ca?: Buffer) => new Promise<number>((resolve, reject) => {
      const req = httpsRequest({ host: '127.0.0.1', port, path: '/__health', ca }, (res) => { res.resume(); resolve(res.statusCode!); });
      req.on('error', reject);
      req.end();
    });
    expect(await get(readFileSync(standins.ca.caCert))).toBe(200);
    await expect(get()).rejects.toThrow(/self[- ]signed|unable to verify|certificate/i);
  });
});

describe('the stand-in program', () => {
  it('stops by itself when its parent goes', async () => {
    const dir = mkdtempSync(join(tmpdir(), 'standins-parent-'));
    // A parent shell that starts the program in the background and exits at once.
    const shell = spawn('sh', ['-c', `node ${join(import.meta.dirname, 'main.ts')} --tls-dir ${dir} --parent $$ --free-ports > ${dir}/out 2>&1 & ` +
        `for i in $(seq 300); do grep -q 'standins: ready' ${dir}/out && break; sleep 0.1; done; echo $!`], { stdio: ['ignore', 'pipe', 'inherit'] });
    const pid = Number((await new Promise<string>((resolve) => shell.stdout.on('data', (d) => resolve(String(d))))).trim());
    expect(readFileSync(join(dir, 'out'), 'utf8')).toContain('standins: ready');
    const alive = () => { try { process.kill(pid, 0); return true; } catch { return false; } };
    const deadline = Date.now() + 15_000;
    while (alive() && Date.now() < deadline) await new Promise((r) => setTimeout(r, 100));
    expect(alive()).toBe(false);
    rmSync(dir, { recursive: true, force: true });
  }, 60_000);
});
