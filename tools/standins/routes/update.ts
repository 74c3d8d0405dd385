// Routes of the update stand-in: the feed at "/latest.json" and the packages it names,
// each a tar.gz whose top folder is an install tree, signed in the minisign format with
// the local profile's update key (keys/update.key, whose public half is the local
// build's updatePublicKey). The feed offers the program's own version unless a test sets
// `service.data.version`, so a real check answers "no update is available".
import { execFileSync } from 'node:child_process';
import { createHash, createPrivateKey, sign } from 'node:crypto';
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import type { Route, ServiceState } from '../core.ts';

const here = dirname(fileURLToPath(import.meta.url));
const repoRoot = join(here, '../../..');
const platform = 'linux-x86_64';

/** The version of the program this tree builds (CMake's project version). */
export function programVersion(): string {
  const cmake = readFileSync(join(repoRoot, 'CMakeLists.txt'), 'utf8');
  const found = /project\([^)]*\bVERSION\s+([0-9][^\s)]*)/.exec(cmake);
  if (!found) throw new Error('no project version in CMakeLists.txt');
  return found[1];
}

interface SecretKey {
  keyId: Buffer;
  seed: Buffer;
}

/** Reads an unencrypted minisign secret-key file. */
export function readSecretKey(text: string): SecretKey {
  const raw = Buffer.from(text.trim().split('\n')[1], 'base64');
  if (raw.length !== 158 || raw.toString('latin1', 0, 2) !== 'Ed' || raw.readUInt16BE(2) !== 0) {
    throw new Error('expected an unencrypted minisign Ed25519 secret key');
  }
  return { keyId: raw.subarray(54, 62), seed: raw.subarray(62, 94) };
}

function ed25519(seed: Buffer, message: Buffer): Buffer {
  // PKCS #8 wrapping of a raw Ed25519 seed.
  const der = Buffer.concat([Buffer.from('302e020100300506032b657004220420', 'hex'), seed]);
  return sign(null, message, createPrivateKey({ key: der, format: 'der', type: 'pkcs8' }));
}

/**
 * A minisign signature file over `data` (the hashed form "ED": the signature covers the
 * BLAKE2b-512 of the data), as the base64 text the feed carries.
 */
export function minisignSignature(key: SecretKey, data: Buffer, trustedComment: string): string {
  const digest = createHash('blake2b512').update(data).digest();
  const signature = ed25519(key.seed, digest);
  const global = ed25519(key.seed, Buffer.concat([signature, Buffer.from(trustedComment, 'utf8')]));
  const file = [
    'untrusted comment: signature from the stand-in update feed',
    Buffer.concat([Buffer.from('ED', 'latin1'), key.keyId, signature]).toString('base64'),
    `trusted comment: ${trustedComment}`,
    global.toString('base64'),
    '',
  ].join('\n');
  return Buffer.from(file, 'utf8').toString('base64');
}

/** A tar.gz whose top folder is a small install tree of `version`. */
export function makePackage(version: string): Buffer {
  const work = mkdtempSync(join(tmpdir(), 'standin-package-'));
  try {
    const tree = join(work, 'Quorvalent Desktop');
    mkdirSync(join(tree, 'bin'), { recursive: true });
    mkdirSync(join(tree, 'resources', 'worker'), { recursive: true });
    writeFileSync(join(tree, 'install-tree.json'), `${JSON.stringify({ version })}\n`);
    writeFileSync(join(tree, 'bin', 'quorvalent-desktop'), `#!/bin/sh\necho "stand-in package ${version}"\n`, { mode: 0o755 });
    writeFileSync(join(tree, 'resources', 'worker', 'index.html'), `<!doctype html><title>stand-in ${version}</title>\n`);
    execFileSync('tar', ['-C', work, '-czf', join(work, 'package.tar.gz'), 'Quorvalent Desktop']);
    return readFileSync(join(work, 'package.tar.gz'));
  } finally {
    rmSync(work, { recursive: true, force: true });
  }
}

const packageName = (version: string) => `quorvalent-desktop-${version}-${platform}.tar.gz`;

function packageFor(service: ServiceState, version: string): Buffer {
  const cache = (service.data.packages ??= {}) as Record<string, Buffer>;
  return (cache[version] ??= makePackage(version));
}

function offeredVersion(service: ServiceState): string {
  return typeof service.data.version === 'string' ? service.data.version : programVersion();
}

let secretKey: SecretKey | undefined;
const updateKey = () => (secretKey ??= readSecretKey(readFileSync(join(here, '../keys/update.key'), 'utf8')));

export const routes: Route[] = [
  {
    method: 'GET',
    path: '/latest.json',
    handle: (_request, service) => {
      const version = offeredVersion(service);
      const name = packageName(version);
      const signature = minisignSignature(updateKey(), packageFor(service, version), `timestamp:${Math.floor(Date.now() / 1000)}\tfile:${name}\thashed`);
      return {
        body: {
          version,
          notes: `Stand-in release ${version}`,
          pub_date: new Date().toISOString(),
          platforms: { [platform]: { url: `${service.origin}/packages/${name}`, signature } },
        },
      };
    },
  },
  {
    method: 'GET',
    path: /^\/packages\/[^/]+\.tar\.gz$/,
    handle: (request, service) => {
      const version = offeredVersion(service);
      if (request.path !== `/packages/${packageName(version)}`) return { status: 404, body: 'no such package' };
      return { headers: { 'content-type': 'application/gzip' }, body: packageFor(service, version) };
    },
  },
];
