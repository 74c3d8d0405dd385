// Vite plugins shared by the page build, the runtime-page build and the tests.
import type { Plugin } from 'vite';
import { loadSettings, tsModule, type Settings } from './settings.ts';
import { loadWindowEvents, tsModule as windowEventsModule, type WindowEvents } from './window-events.ts';

const id = 'virtual:settings';
const windowEventsId = 'virtual:window-events';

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

/** Serves the module "virtual:window-events" from context/window-events.json. */
export function windowEventsPlugin(events: WindowEvents = loadWindowEvents()): Plugin {
  return {
    name: 'quorvalent-window-events',
    resolveId(source) {
      return source === windowEventsId ? '\0' + windowEventsId : undefined;
    },
    load(resolved) {
      return resolved === '\0' + windowEventsId ? windowEventsModule(events) : undefined;
    },
  };
}

/**
 * Leaves the TypeScript compiler out of a bundle that never compiles TypeScript (the
 * editor's transpile worker leaves those cells to the page): importing it there fails.
 */
export function withoutCompilerPlugin(): Plugin {
  const stub = '\0without-typescript';
  return {
    name: 'quorvalent-without-compiler',
    enforce: 'pre',
    resolveId(source) {
      return source === 'typescript' ? stub : undefined;
    },
    load(resolved) {
      return resolved === stub ? "throw new Error('the TypeScript compiler is not part of this bundle');" : undefined;
    },
  };
}
