// File writing for pages: only paths the user picked in a dialog are writable. The file
// is replaced whole, so a failed write leaves the earlier file as it was.
import { invoke } from './bridge.ts';
import { toBase64 } from './base64.ts';

/** Writes `data` (bytes, or a text written as UTF-8) to `path`. */
export function writeFile(path: string, data: Uint8Array | string): Promise<void> {
  const bytes = typeof data === 'string' ? new TextEncoder().encode(data) : data;
  return invoke<void>('plugin:fs|write_file', { path, data: toBase64(bytes) });
}
