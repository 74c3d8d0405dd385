// The program's settings: the addresses and identifiers of the maker's services and
// of the build. One source (context/settings.json, the "local" profile that points at
// the stand-in services on loopback); a release build hands every value in through
// CMake cache variables, which CMake writes to a resolved file. From that one file
// this module checks the values and writes the C++ header and the TypeScript module,
// so the two halves cannot disagree.
import { readFileSync, writeFileSync, mkdirSync } from 'node:fs';
import { dirname, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

export type Settings = Record<string, string>;

export const repoRoot = resolve(dirname(fileURLToPath(import.meta.url)), '../..');
export const defaultSettingsFile = resolve(repoRoot, 'context/settings.json');

const loopbackHosts = new Set(['localhost', '[::1]']);

function isLoopback(host: string): boolean {
  return loopbackHosts.has(host) || /^127\.\d+\.\d+\.\d+$/.test(host);
}

/** Reads a settings file and checks every value; throws with the key at fault. */
export function loadSettings(file = defaultSettingsFile, release = false): Settings {
  const raw = JSON.parse(readFileSync(file, 'utf8')) as Record<string, unknown>;
  const settings: Settings = {};
  for (const [key, value] of Object.entries(raw)) {
    if (typeof value !== 'string' || value === '') throw new Error(`setting ${key}: expected a non-empty text`);
    settings[key] = value;
  }
  checkSettings(settings, release);
  return settings;
}

/** The rules every build's settings obey. */
export function checkSettings(s: Settings, release: boolean): void {
  const required = [
    'applicationIdentifier', 'authors', 'accountApiOrigin', 'webOrigin', 'agentOrigin', 'telemetryOrigin',
    'fetchProxyOrigin', 'npmCdnOrigin', 'jsrCdnOrigin', 'notebookModuleOrigin', 'userGuideUrl',
    'issueTrackerUrl', 'updateFeedUrl', 'updatePublicKey', 'devServerUrl',
  ];
  for (const key of required) if (!(key in s)) throw new Error(`setting ${key}: missing`);
  if (!/^[a-z][a-z0-9-]*(\.[a-z][a-z0-9-]*)+$/i.test(s.applicationIdentifier)) {
    throw new Error('setting applicationIdentifier: expected a reverse-domain name');
  }
  for (const [key, value] of Object.entries(s)) {
    if (!key.endsWith('Origin') && !key.endsWith('Url')) continue;
    let url: URL;
    try { url = new URL(value); } catch { throw new Error(`setting ${key}: not an address: ${value}`); }
    if (key.endsWith('Origin') && (url.origin !== value)) {
      throw new Error(`setting ${key}: expected an origin (scheme, host and port; no path, no trailing slash): ${value}`);
    }
    if (key === 'devServerUrl') continue; // only a build that is not a release build may use it
    if (url.protocol === 'https:') continue;
    if (url.protocol === 'http:' && !release && isLoopback(url.hostname)) continue;
    throw new Error(`setting ${key}: ${release ? 'a release build needs https' : 'plain http only to a loopback host'}: ${value}`);
  }
  const feed = new URL(s.updateFeedUrl);
  if (feed.protocol !== 'https:' || !feed.pathname.endsWith('/latest.json')) {
    throw new Error('setting updateFeedUrl: expected an https address whose path ends in /latest.json');
  }
  const key = Buffer.from(s.updatePublicKey, 'base64').toString('utf8').split('\n');
  if (s.updatePublicKey.length !== 152 || key.length < 2 || Buffer.from(key[1], 'base64').length !== 42) {
    throw new Error('setting updatePublicKey: expected the base64 text of a two-line minisign public-key file');
  }
}

function cString(value: string): string {
  return JSON.stringify(value); // JSON string escapes are valid C++ escapes for these texts
}

/** The C++ header: every setting as a constant of namespace `settings`. */
export function cppHeader(s: Settings, release: boolean): string {
  const lines = [
    '// Generated from context/settings.json by scripts/lib/settings.ts. Do not edit.',
    '#pragma once',
    '#include <string_view>',
    '',
    'namespace settings {',
    `inline constexpr bool releaseBuild = ${release ? 'true' : 'false'};`,
  ];
  for (const [key, value] of Object.entries(s)) {
    lines.push(`inline constexpr std::string_view ${key} = ${cString(value)};`);
  }
  lines.push('}  // namespace settings', '');
  return lines.join('\n');
}

/** The TypeScript module behind the import "virtual:settings". */
export function tsModule(s: Settings, release: boolean): string {
  return `export const settings = Object.freeze(${JSON.stringify({ ...s, releaseBuild: release })});\nexport default settings;\n`;
}

// Command line: node scripts/lib/settings.ts --file RESOLVED.json --release ON|OFF --header OUT.h
if (process.argv[1] && resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
  const args = new Map<string, string>();
  for (let i = 2; i < process.argv.length; i += 2) args.set(process.argv[i], process.argv[i + 1] ?? '');
  const release = /^(on|1|true|yes)$/i.test(args.get('--release') ?? 'OFF');
  try {
    const s = loadSettings(args.get('--file') ?? defaultSettingsFile, release);
    const header = args.get('--header');
    if (header) {
      mkdirSync(dirname(header), { recursive: true });
      writeFileSync(header, cppHeader(s, release));
    }
  } catch (error) {
    console.error(`settings: ${(error as Error).message}`);
    process.exit(1);
  }
}
