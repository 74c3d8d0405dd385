// The application's own description, as the shell answers it to pages.
import { invoke } from './bridge.ts';

/** The application's version text, such as "1.6.0". */
export function getVersion(): Promise<string> {
  return invoke<string>('plugin:app|version');
}
