// Key chords such as "Mod-Shift-i": reading them, matching key events against them, and
// tables of chords and handlers for the page-wide key listeners.

/** The key-event fields a chord is matched against. */
export interface ChordEvent {
  readonly key: string;
  readonly ctrlKey: boolean;
  readonly altKey: boolean;
  readonly shiftKey: boolean;
  readonly metaKey: boolean;
  readonly isComposing?: boolean;
}

/** One row of a key table: one or more chord texts, then the handler they run. */
export type KeyTableRow<C, E extends ChordEvent = KeyboardEvent> = readonly [...chords: string[], handler: KeyHandler<C, E>];

/** Runs for a matched chord; a truthy result tells the caller the event was handled. */
export type KeyHandler<C, E extends ChordEvent = KeyboardEvent> = (context: C, event: E) => unknown;

/** The chord functions of one platform: "Mod" is Meta on a Mac and Ctrl elsewhere. */
export interface KeyChords {
  readonly isMac: boolean;
  /** The normal form of a chord text; malformed chords throw. */
  readonly normalizeChord: (chord: string) => string;
  /** True when the event is the chord. */
  readonly matchesChord: (event: ChordEvent, chord: string) => boolean;
  /** One handler for a table of chords; building a malformed table throws. */
  readonly createKeyHandler: <C, E extends ChordEvent = KeyboardEvent>(rows: readonly KeyTableRow<C, E>[]) => (context: C, event: E) => unknown;
}

/** True when the navigator's platform text names a Mac (or an iPhone). */
export function isMacPlatform(platform: string | undefined): boolean {
  return platform !== undefined && /Mac|iPhone/.test(platform);
}

/** Read once, when the page script loads. */
export const isMac = isMacPlatform(globalThis.navigator?.platform);

/** The chord functions of a platform; the page uses `keyChords`, tests make both. */
export function makeKeyChords({ isMac }: { readonly isMac: boolean }): KeyChords {
  const normalizeChord = (chord: string) => readChord(chord, isMac);
  return {
    isMac,
    normalizeChord,
    matchesChord: (event, chord) => eventNormalForm(event) === normalizeChord(chord),
    createKeyHandler<C, E extends ChordEvent = KeyboardEvent>(rows: readonly KeyTableRow<C, E>[]) {
      const table = new Map<string, KeyHandler<C, E>>();
      for (const row of rows) {
        const handler = row[row.length - 1] as KeyHandler<C, E>;
        for (const chord of row.slice(0, -1) as string[]) {
          const normal = normalizeChord(chord);
          if (table.has(normal)) throw new Error('Duplicate entry: ' + chord);
          table.set(normal, handler);
        }
      }
      return (context: C, event: E) => {
        // An input method's Enter or Space belongs to the composition, not to a command.
        if (isComposingEvent(event)) return false;
        const handler = table.get(eventNormalForm(event));
        return handler ? handler(context, event) : false;
      };
    },
  };
}

/** The chord functions of this page's platform. */
export const keyChords = makeKeyChords({ isMac });
export const { matchesChord, createKeyHandler } = keyChords;

/** The normal form of a key event: its modifier flags and its key value in lower case. */
export function eventNormalForm(event: ChordEvent): string {
  return normalForm(event.key.toLowerCase(), event.ctrlKey, event.altKey, event.shiftKey, event.metaKey);
}

function readChord(chord: string, isMac: boolean): string {
  // A "-" that ends the text is the key itself, so "Ctrl--" is Ctrl with the minus key.
  const pieces = chord.split(/-(?!$)/);
  let key = pieces.pop()!;
  if (key === '') throw new Error('Missing key: ' + chord);
  key = key.toLowerCase();
  if (key === 'space') key = ' ';
  let ctrl = false, alt = false, shift = false, meta = false;
  for (const piece of pieces) {
    switch (piece.toLowerCase()) {
      case 'meta': meta = true; break;
      case 'alt': alt = true; break;
      case 'ctrl': ctrl = true; break;
      case 'shift': shift = true; break;
      case 'mod': if (isMac) meta = true; else ctrl = true; break;
      default: throw new Error('Unrecognized modifier: ' + piece);
    }
  }
  return normalForm(key, ctrl, alt, shift, meta);
}

function normalForm(key: string, ctrl: boolean, alt: boolean, shift: boolean, meta: boolean): string {
  const parts: string[] = [];
  if (ctrl) parts.push('Control');
  if (alt) parts.push('Alt');
  if (shift) parts.push('Shift');
  if (meta) parts.push('Meta');
  parts.push(key);
  return parts.join('-');
}

// WebKit and Chromium report keys that an input method takes as "Process" (key code 229).
function isComposingEvent(event: ChordEvent): boolean {
  return event.isComposing === true || event.key === 'Process' || (event as { keyCode?: number }).keyCode === 229;
}
