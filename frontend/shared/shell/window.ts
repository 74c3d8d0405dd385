// The page's own window.
import { invoke } from './bridge.ts';

/** Asks the shell to close this page's window (a close request, as the close button makes). */
export function closeWindow(): Promise<void> {
  return invoke<void>('plugin:window|close');
}
