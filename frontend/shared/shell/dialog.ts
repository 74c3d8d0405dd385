// The native dialogs. Each path the user picks becomes writable for the page.
import { invoke } from './bridge.ts';

/** A file-type choice of a file dialog: extensions without the dot, matched in any case. */
export interface DialogFilter {
  name: string;
  extensions: string[];
}

export interface OpenDialogOptions {
  multiple?: boolean;
  directory?: boolean;
  filters?: DialogFilter[];
  title?: string;
  defaultPath?: string;
}

export interface SaveDialogOptions {
  filters?: DialogFilter[];
  title?: string;
  /** A bare file name is proposed in the Downloads folder. */
  defaultPath?: string;
}

export interface MessageDialogOptions {
  title?: string;
  kind?: 'info' | 'warning' | 'error';
}

/** The picked path (or paths, with `multiple`), or null when the user cancelled. */
export function open(options: OpenDialogOptions = {}): Promise<string | string[] | null> {
  return invoke('plugin:dialog|open', { ...options });
}

/** The chosen path, or null when the user cancelled. */
export function save(options: SaveDialogOptions = {}): Promise<string | null> {
  return invoke('plugin:dialog|save', { ...options });
}

/** Shows a message; resolves when the user has closed it. */
export function message(text: string, options: MessageDialogOptions = {}): Promise<void> {
  return invoke('plugin:dialog|message', { message: text, ...options });
}

/** OK or Cancel: resolves with true for OK. */
export function confirm(text: string, options: MessageDialogOptions = {}): Promise<boolean> {
  return invoke('plugin:dialog|confirm', { message: text, ...options });
}

/** Yes or No: resolves with true for Yes. */
export function ask(text: string, options: MessageDialogOptions = {}): Promise<boolean> {
  return invoke('plugin:dialog|ask', { message: text, ...options });
}
