// The host object of the desktop editor page: what the editor asks of the native side
// beyond loading and saving its notebook. SQL and interpreter cells run through native
// commands, exported outputs are saved through the shell's dialog and file writing, and
// the assistant's keys live in the system's credential store.
import { cachePath, sqlArguments } from '@quorvalent/notebook';
import { invoke, loadStore } from '../../shared/shell/index.ts';
import type { NotebookHost } from '../state/notebook-context.ts';
import { interpreterKind, trustedNotebook, type NotebookTrust } from '../trust/notebook-trust.ts';

/** The desktop's host members, as the editor reaches them through its context. */
export interface DesktopHost extends NotebookHost {
  readonly disableFilePicker: true;
  readonly requiresAnthropicApiKey: true;
  readonly save: (file: { readonly title: string; readonly blob: Blob }) => Promise<void>;
  readonly query: (database: string, strings: readonly string[], params?: readonly unknown[]) => Promise<void>;
  readonly interpret: (mode: string, format: string | undefined, source: string) => Promise<void>;
  readonly getAgentHeaders: () => Promise<Record<string, string>>;
  readonly getAnthropicApiKey: () => Promise<string | undefined>;
  readonly setAnthropicApiKey: (key: string | null) => Promise<void>;
}

/** The credential-store entry of the account key from sign-in. */
export const accountKeyName = 'api-key';
/** The credential-store entry of the user's Anthropic API key. */
export const providerKeyName = 'anthropic-api-key';
/** Where an earlier version of the page kept the provider key; read only to move it. */
export const legacyProviderKeyItem = 'ANTHROPIC_API_KEY';

/** The desktop host; SQL and interpreter runs wait for `trust` of the window's notebook. */
export function createDesktopHost(trust: NotebookTrust = trustedNotebook()): DesktopHost {
  return {
    disableFilePicker: true,
    requiresAnthropicApiKey: true,
    // With the media-type table it needs, loaded at the first export rather than with the page.
    save: (file) => import('./export-save.ts').then(({ saveExport }) => saveExport(file)),
    query: (database, strings, params) => trust.whenTrusted('SQL', () => query(database, strings, params)),
    interpret: (mode, format, source) => trust.whenTrusted(interpreterKind(mode) ?? 'Node.js', () => interpret(mode, format, source)),
    getAgentHeaders,
    getAnthropicApiKey,
    setAnthropicApiKey,
  };
}

/**
 * Runs a SQL cell's query: the companion program gets the database and the SQL pieces
 * with each parameter's JSON text between them, and binds the parameters itself.
 * Fails with the native error text.
 */
export async function query(database: string, strings: readonly string[], params: readonly unknown[] = []): Promise<void> {
  params.slice(0, Math.max(0, strings.length - 1)).forEach((param, index) => {
    if (typeof param === 'bigint') throw new TypeError(`query parameter ${index + 1} is a BigInt, which cannot be sent; convert it to a number or a string`);
  });
  const body = JSON.stringify(sqlArguments(database, strings, params));
  runOutcome(await invoke('query', { body }));
}

/** Runs an interpreter cell; its standard output lands in the cell's cache file. Fails with the native error text. */
export async function interpret(mode: string, format: string | undefined, source: string): Promise<void> {
  const output = await cachePath(mode, format, source);
  runOutcome(await invoke('interpret', { interpreter: mode, input: source, output }));
}

/** The headers of every request to the agent service. */
export async function getAgentHeaders(): Promise<Record<string, string>> {
  const [accountKey, deviceId, providerKey] = await Promise.all([readCredential(accountKeyName), readDeviceId(), readCredential(providerKeyName)]);
  // Without an account key the header still goes, with nothing after the scheme.
  const headers: Record<string, string> = { Authorization: 'apikey ' + (accountKey ?? '') };
  if (deviceId !== undefined) headers['X-Quorvalent-Device'] = deviceId;
  if (providerKey !== undefined) headers['X-Provider-API-Key'] = providerKey;
  return headers;
}

/** The user's Anthropic API key, or undefined; a key still in local storage moves to the credential store. */
export async function getAnthropicApiKey(): Promise<string | undefined> {
  const stored = await readCredential(providerKeyName);
  if (stored !== undefined) return stored;
  const legacy = localStorage.getItem(legacyProviderKeyItem);
  if (legacy === null) return undefined;
  // Written first, removed after: a failed write leaves the key where it was.
  await invoke('set_credential', { name: providerKeyName, value: legacy });
  localStorage.removeItem(legacyProviderKeyItem);
  return legacy;
}

/** Stores the user's Anthropic API key, or deletes it for null. */
export async function setAnthropicApiKey(key: string | null): Promise<void> {
  if (key === null) await invoke('delete_credential', { name: providerKeyName });
  else await invoke('set_credential', { name: providerKeyName, value: key });
}

/** A credential-store entry; the native side moves a value it finds in "store.json" first. */
async function readCredential(name: string): Promise<string | undefined> {
  const value = await invoke<unknown>('get_credential', { name });
  return typeof value === 'string' ? value : undefined;
}

async function readDeviceId(): Promise<string | undefined> {
  const store = await loadStore('store.json');
  const value = await store.get('device-id');
  return typeof value === 'string' ? value : undefined;
}

/** Reads the answer of `query` or `interpret`: success, or a failure with the error text. */
function runOutcome(answer: unknown): void {
  let outcome: unknown = answer;
  if (typeof answer === 'string') {
    try {
      outcome = JSON.parse(answer);
    } catch {
      throw new Error('the native side answered no outcome: ' + answer.slice(0, 200));
    }
  }
  if (typeof outcome !== 'object' || outcome === null) throw new Error('the native side answered no outcome');
  const { error, success } = outcome as { error?: unknown; success?: unknown };
  if (error !== undefined) throw new Error(String(error));
  if (success !== true) throw new Error('the native side answered no outcome');
}
