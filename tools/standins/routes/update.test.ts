import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { request as httpsRequest } from 'node:https';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { settings } from '../settings.ts';
import { startStandins, type Standins } from '../standins.ts';
import { programVersion } from './update.ts';

const work = mkdtempSync(join(tmpdir(), 'standins-update-'));

describe('update stand-in: the feed and its packages', () => {
  let standins: Standins;
  const service = () => standins.services.update;
  const get = (path: string) => new Promise<{ status: number; body: Buffer }>((resolve, reject) => {
    const req = httpsRequest({ host: '127.0.0.1', port: service().port, path, ca: readFileSync(standins.ca.caCert) }, (res) => {
      const chunks: Buffer[] = [];
      res.on('data', (chunk: Buffer) => chunks.push(chunk));
      res.on('end', () => resolve({ status: res.statusCode!, body: Buffer.concat(chunks) }));
    });
    req.on('error', reject);
    req.end();
  });
  // Checks a package and its signature with the minisign program against the local
  // build's public key, and answers the package's install marker.
  const verifyAndRead = async (feed: { platforms: Record<string, { url: string; signature: string }> }) => {
    const { url, signature } = feed.platforms['linux-x86_64'];
    const pkg = await get(new URL(url).pathname);
    expect(pkg.status).toBe(200);
    writeFileSync(join(work, 'package.tar.gz'), pkg.body);
    writeFileSync(join(work, 'package.tar.gz.minisig'), Buffer.from(signature, 'base64'));
    const publicKey = Buffer.from(settings.updatePublicKey, 'base64').toString('utf8').split('\n')[1];
    execFileSync('minisign', ['-V', '-H', '-q', '-P', publicKey, '-m', join(work, 'package.tar.gz')]);
    return execFileSync('tar', ['-xzOf', join(work, 'package.tar.gz'), 'Quorvalent Desktop/install-tree.json'], { encoding: 'utf8' });
  };

  beforeAll(async () => { standins = await startStandins({ ports: 'free', tlsDir: join(work, 'tls'), only: ['update'] }); });
  afterAll(async () => { await standins.close(); rmSync(work, { recursive: true, force: true }); });
  beforeEach(() => standins.reset());

  it('offers the program\'s own version, with a package signed by the local update key', async () => {
    const answer = await get('/latest.json');
    expect(answer.status).toBe(200);
    const feed = JSON.parse(answer.body.toString('utf8'));
    expect(programVersion()).toMatch(/^\d+\.\d+\.\d+$/);
    expect(feed).toEqual({
      version: programVersion(),
      notes: expect.any(String),
      pub_date: expect.stringMatching(/^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d+)?Z$/),
      platforms: { 'linux-x86_64': { url: `${service().origin}/packages/quorvalent-desktop-${programVersion()}-linux-x86_64.tar.gz`, signature: expect.any(String) } },
    });
    expect(JSON.parse(await verifyAndRead(feed))).toEqual({ version: programVersion() });
  });

  it('offers the version a test sets, and serves only the package the feed names', async () => {
    service().data.version = '1.7.0';
    const feed = JSON.parse((await get('/latest.json')).body.toString('utf8'));
    expect(feed.version).toBe('1.7.0');
    expect(JSON.parse(await verifyAndRead(feed))).toEqual({ version: '1.7.0' });
    expect((await get(`/packages/quorvalent-desktop-${programVersion()}-linux-x86_64.tar.gz`)).status).toBe(404);
  });
});
