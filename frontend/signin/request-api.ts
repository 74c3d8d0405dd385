// Requests to the account service, sent through the shell's web-request service.
import { settings } from 'virtual:settings';
import { fetch, type HeaderList } from '../shared/shell/http.ts';
import { loadStore } from '../shared/shell/store.ts';
import { getVersion } from '../shared/shell/app.ts';

export interface RequestOptions {
  method?: string;
  /** A JSON value, sent as its JSON text with "Content-Type: application/json". */
  body?: unknown;
  /** Sent after the standard headers, replacing those of the same name. */
  headers?: HeaderList;
  signal?: AbortSignal;
}

/**
 * Sends a request to a path of the account service and answers the parsed JSON body.
 * Fails with the status text when the status is not in 200 to 299. The store, the
 * version and the device id are read anew on every call.
 */
export async function requestApi<T = unknown>(path: string, options: RequestOptions = {}): Promise<T> {
  const { method = 'GET', body, headers = [], signal } = options;
  const store = await loadStore('store.json');
  const userAgent = `Quorvalent Desktop ${await getVersion()}`;
  const deviceId = await store.get('device-id');
  const lines: HeaderList = [
    ['Accept', 'application/json'],
    ['User-Agent', userAgent],
    ['X-Quorvalent-Api-Version', '2025-01-27'],
    ['X-Quorvalent-Device', typeof deviceId === 'string' ? deviceId : ''],
  ];
  if (body !== undefined) lines.push(['Content-Type', 'application/json']);
  const response = await fetch(new URL(path, settings.accountApiOrigin).href, {
    method,
    headers: overridden(lines, headers),
    body: body === undefined ? undefined : JSON.stringify(body),
    signal,
  });
  if (!response.ok) throw new Error(response.statusText);
  try {
    return response.json() as T;
  } catch {
    // The parser's message quotes the body, which may hold a key: say only what failed.
    throw new Error('the answer is not JSON');
  }
}

function overridden(lines: HeaderList, extra: HeaderList): HeaderList {
  const replaced = new Set(extra.map(([name]) => name.toLowerCase()));
  return [...lines.filter(([name]) => !replaced.has(name.toLowerCase())), ...extra];
}
