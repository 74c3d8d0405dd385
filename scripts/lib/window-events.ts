// The window events the program sends its editor pages from menu picks, and the label
// prefix of editor windows. One source (context/window-events.json); this module checks
// it and writes the C++ header and the TypeScript module, so the two halves cannot
// disagree.
import { readFileSync, writeFileSync, mkdirSync } from 'node:fs';
import { dirname, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { repoRoot } from './settings.ts';

export interface WindowEvents {
  editorLabelPrefix: string;
  /** Event name -> the menu item that sends it, in menu order. */
  windowEvents: Record<string, string>;
}

export const defaultWindowEventsFile = resolve(repoRoot, 'context/window-events.json');

/** Reads the list and checks it; throws with the name at fault. */
export function loadWindowEvents(file = defaultWindowEventsFile): WindowEvents {
  const events = JSON.parse(readFileSync(file, 'utf8')) as WindowEvents;
  checkWindowEvents(events);
  return events;
}

/** The names are the program's own: none empty, none in the shell's "window:" space. */
export function checkWindowEvents(events: WindowEvents): void {
  if (typeof events.editorLabelPrefix !== 'string' || events.editorLabelPrefix === '') {
    throw new Error('editorLabelPrefix: expected a non-empty text');
  }
  const names = Object.keys(events.windowEvents ?? {});
  if (names.length === 0) throw new Error('windowEvents: expected at least one event');
  for (const name of names) {
    if (!/^[a-z][a-z0-9_-]*$/.test(name)) throw new Error(`window event ${JSON.stringify(name)}: expected lower-case letters, digits, "-" and "_"`);
  }
}

/** The C++ header: the names as an array and the prefix, in namespace `window_events`. */
export function cppHeader(events: WindowEvents): string {
  const names = Object.keys(events.windowEvents);
  return [
    '// Generated from context/window-events.json by scripts/lib/window-events.ts. Do not edit.',
    '#pragma once',
    '#include <array>',
    '#include <string_view>',
    '',
    'namespace window_events {',
    `inline constexpr std::array<std::string_view, ${names.length}> kNames = {`,
    ...names.map((name) => `    ${JSON.stringify(name)},`),
    '};',
    `inline constexpr std::string_view kEditorLabelPrefix = ${JSON.stringify(events.editorLabelPrefix)};`,
    '}  // namespace window_events',
    '',
  ].join('\n');
}

/** The TypeScript module behind the import "virtual:window-events". */
export function tsModule(events: WindowEvents): string {
  return (
    `export const windowEvents = Object.freeze(${JSON.stringify(Object.keys(events.windowEvents))});\n` +
    `export const editorLabelPrefix = ${JSON.stringify(events.editorLabelPrefix)};\n`
  );
}

// Command line: node scripts/lib/window-events.ts --header OUT.h
if (process.argv[1] && resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
  const header = process.argv[2] === '--header' ? process.argv[3] : undefined;
  try {
    const events = loadWindowEvents();
    if (header) {
      mkdirSync(dirname(header), { recursive: true });
      writeFileSync(header, cppHeader(events));
    }
  } catch (error) {
    console.error(`window events: ${(error as Error).message}`);
    process.exit(1);
  }
}
