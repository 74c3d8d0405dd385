// The page's own window.
import { invoke } from './bridge.ts';
import { shellWindowLabel } from './webkit-transport.ts';

/** Asks the shell to close this page's window (a close request, as the close button makes). */
export function closeWindow(): Promise<void> {
  return invoke<void>('plugin:window|close');
}

/** Destroys this page's window at once, without a close request. */
export function destroyWindow(): Promise<void> {
  return invoke<void>('plugin:window|destroy');
}

/** The label of this page's window ("signin", "editor-…"), or null outside the shell. */
export function windowLabel(): string | null {
  return typeof document === 'undefined' ? null : shellWindowLabel(document);
}

/** Prints this page with the system's print dialog. */
export function printPage(): Promise<void> {
  return invoke<void>('plugin:webview|print');
}
