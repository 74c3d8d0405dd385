// Vite plugins shared by the page build, the runtime-page build and the tests.
import type { Plugin } from 'vite';
import { loadSettings, tsModule, type Settings } from './settings.ts';

const id = 'virtual:settings';

/** Serves the module "virtual:settings" from the given settings (the local profile by default). */
export function settingsPlugin(settings: Settings = loadSettings(), release = false): Plugin {
  return {
    name: 'quorvalent-settings',
    resolveId(source) {
      return source === id ? '\0' + id : undefined;
    },
    load(resolved) {
      return resolved === '\0' + id ? tsModule(settings, release) : undefined;
    },
  };
}
