// Identifiers for attached files: the cell that declares an attachment names it after
// the file, avoiding every name the notebook's cells or the runtime already use.
import { defaultGlobals, transpileCell } from '@quorvalent/notebook';
import type { EditorNotebook } from './notebook-state.ts';

/** Names an attached file's identifier never takes: the runtime's globals and the language's words. */
export const reservedNames: ReadonlySet<string> = new Set([
  ...defaultGlobals,
  'do', 'if', 'in', 'for', 'let', 'new', 'try', 'var', 'case', 'else', 'enum', 'eval', 'null', 'this', 'true',
  'void', 'with', 'await', 'break', 'catch', 'class', 'const', 'false', 'super', 'throw', 'while', 'yield',
  'delete', 'export', 'import', 'public', 'return', 'static', 'switch', 'typeof', 'default', 'extends',
  'finally', 'package', 'private', 'continue', 'debugger', 'function', 'arguments', 'interface', 'protected',
  'implements', 'instanceof', 'undefined', 'NaN', 'Infinity',
]);

/** The reserved names plus every name the notebook's cells define; a cell that fails to transpile adds none. */
export function usedNames(notebook: EditorNotebook): Set<string> {
  const used = new Set(reservedNames);
  for (const cell of notebook.cells) {
    let names: readonly string[];
    try {
      const transpiled = transpileCell(cell);
      names = transpiled.outputs ?? (transpiled.output === undefined ? [] : [transpiled.output]);
    } catch {
      continue;
    }
    for (const name of names) used.add(name);
  }
  return used;
}

// The slug library's transliteration builds its tables as its module loads, tens of
// milliseconds that a page's start would wait for; only attaching files needs it, which
// no part of the desktop editor does. So it loads apart, and the editor page loads it once
// its first screen is up.
let slugify: ((text: string) => string) | null = null;
let loading: Promise<void> | null = null;

/** Loads what `fileIdentifier` needs; again after a failed load. */
export function loadFileNames(): Promise<void> {
  loading ??= import('@sindresorhus/slugify').then(
    (module) => {
      slugify = module.default;
    },
    (error: unknown) => {
      loading = null;
      throw error;
    },
  );
  return loading;
}

/** The slug function; fails unless `loadFileNames` has completed: the actions that name files are refused until then. */
function loadedSlugify(): (text: string) => string {
  if (slugify === null) throw new Error('file names are not loaded yet');
  return slugify;
}

/** Fails unless `loadFileNames` has completed (see `loadedSlugify`). */
export function requireFileNames(): void {
  loadedSlugify();
}

/** A camel-case identifier made from a file name, not yet in `used` (which then holds it); needs `loadFileNames`. */
export function fileIdentifier(name: string, used: Set<string>): string {
  const slug = loadedSlugify()(name.toLowerCase())
    .replace(/^[0-9-]+/, '')
    .replace(/-([a-zA-Z0-9_])/g, (_, next: string) => next.toUpperCase());
  return uniqueName(slug === '' ? 'untitled' : slug, used);
}

/** `base`, or `base` with the first number suffix not in `used`; adds the chosen name to `used`. */
export function uniqueName(base: string, used: Set<string>): string {
  let candidate = base;
  for (let suffix = 1; used.has(candidate) && suffix <= maxSuffix; suffix++) candidate = base + suffix;
  used.add(candidate);
  return candidate;
}

// After this many tries the last candidate is taken even when it is in use.
const maxSuffix = 10_000;
