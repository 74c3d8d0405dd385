// Display labels of chords for titles, tooltips and placeholders: symbols on a Mac
// ("⇧⌘Y"), names elsewhere ("Ctrl-Shift-Y").
import { isMac } from './key-chords.ts';

/** Turns one part of a chord ("Shift", "Enter", "e") into its label. */
export type KeyLabel = (part: string) => string;

/** The label functions and `formatKeys` of one platform. */
export interface KeyLabels {
  /** The Mac symbol of a part, else its Mac name, else the part as written. */
  readonly keySymbolLabel: KeyLabel;
  /** The part's name on this platform, never a symbol. */
  readonly keyNameLabel: KeyLabel;
  /** The label of a chord; `label` defaults to symbols on a Mac and names elsewhere. */
  readonly formatKeys: (chord: string, label?: KeyLabel) => string;
}

/** The labels of a platform; the page uses `keyLabels`, tests make both. */
export function makeKeyLabels({ isMac }: { readonly isMac: boolean }): KeyLabels {
  const keyNameLabel: KeyLabel = (part) => (isMac ? macNames : otherNames).get(part) ?? part;
  const defaultLabel = isMac ? keySymbolLabel : keyNameLabel;
  return {
    keySymbolLabel,
    keyNameLabel,
    formatKeys(chord, label = defaultLabel) {
      const parts = chord.split('-').map((part) => (part === 'Mod' ? (isMac ? 'Cmd' : 'Ctrl') : part));
      const weighed = parts.map((part, index) => ({ part, weight: modifierWeights.get(part) ?? index }));
      weighed.sort((a, b) => a.weight - b.weight);
      let text = '';
      let previous = '';
      for (const { part } of weighed) {
        const shown = label(part);
        // Symbols run together; names, and anything after a two-unit symbol like "↩︎", get a hyphen.
        if (previous.length > 1) text += '-';
        text += shown;
        previous = shown;
      }
      return text;
    },
  };
}

/** The Mac symbol of a part, else its Mac name, else the part as written. */
export function keySymbolLabel(part: string): string {
  return macSymbols.get(part) ?? macNames.get(part) ?? part;
}

/** The labels of this page's platform. */
export const keyLabels = makeKeyLabels({ isMac });
export const { keyNameLabel, formatKeys } = keyLabels;

const modifierWeights = labelTable({ Ctrl: -4, Alt: -3, Shift: -2, Cmd: -1 });

const macSymbols = labelTable({
  Alt: '⌥', Backspace: '⌫', Cmd: '⌘', Ctrl: '⌃', Delete: '⌦', Down: '↓', Enter: '↩\uFE0E',
  Escape: '⎋', Left: '←', Right: '→', Shift: '⇧', Slash: '/', Tab: '⇥', Up: '↑',
});

const macNames = labelTable({
  Alt: 'option', Backspace: 'delete', Cmd: 'command', Ctrl: 'control', Delete: 'delete', Enter: 'return',
  Escape: 'esc', Fn: 'fn', Shift: 'shift', Space: 'space', Tab: 'tab',
});

const otherNames = labelTable({ Cmd: 'Command', Escape: 'Esc' });

// Maps, so that a part such as "constructor" is never found on an object's prototype.
function labelTable<T>(entries: Record<string, T>): ReadonlyMap<string, T> {
  return new Map(Object.entries(entries));
}
