import { describe, expect, it } from 'vitest';
import { keySymbolLabel, makeKeyLabels } from './key-labels.ts';

const mac = makeKeyLabels({ isMac: true });
const other = makeKeyLabels({ isMac: false });

describe('formatKeys', () => {
  it.each([
    // chord, label function, on a Mac, elsewhere
    ['Shift-Enter', 'default', '⇧↩︎', 'Shift-Enter'],
    ['Shift-Enter', 'name', 'shift-return', 'Shift-Enter'],
    ['Mod-Enter', 'default', '⌘↩︎', 'Ctrl-Enter'],
    ['Alt-Enter', 'default', '⌥↩︎', 'Alt-Enter'],
    ['Alt-Shift-Down', 'default', '⌥⇧↓', 'Alt-Shift-Down'],
    ['Shift-Mod-Y', 'default', '⇧⌘Y', 'Ctrl-Shift-Y'],
    ['Mod-.', 'default', '⌘.', 'Ctrl-.'],
    ['Space', 'default', 'space', 'Space'],
    ['Esc', 'default', 'Esc', 'Esc'],
    ['Cmd', 'default', '⌘', 'Command'],
    ['Alt', 'default', '⌥', 'Alt'],
    ['e', 'default', 'e', 'e'],
    ['Mod-Shift-Alt-Up', 'default', '⌥⇧⌘↑', 'Ctrl-Alt-Shift-Up'],
    ['Mod-Shift-Alt-Up', 'name', 'option-shift-command-Up', 'Ctrl-Alt-Shift-Up'],
    ['Escape', 'default', '⎋', 'Esc'],
    ['Escape', 'name', 'esc', 'Esc'],
    ['Space', 'name', 'space', 'Space'],
    ['Esc', 'name', 'Esc', 'Esc'],
    ['Cmd-Backspace', 'name', 'command-delete', 'Command-Backspace'],
    // The two-unit Enter symbol hyphenates what follows it.
    ['Enter-Tab', 'default', '↩︎-⇥', 'Enter-Tab'],
    ['Fn-Delete', 'default', 'fn-⌦', 'Fn-Delete'],
    ['Ctrl-Slash', 'symbol', '⌃/', '⌃/'],
    // Other parts keep their written order after the modifiers.
    ['Up-Shift-Down', 'default', '⇧↑↓', 'Shift-Up-Down'],
    ['constructor', 'default', 'constructor', 'constructor'],
  ])('%j with the %s labels', (chord, labels, onMac, elsewhere) => {
    const format = (keys: typeof mac) =>
      keys.formatKeys(chord, labels === 'name' ? keys.keyNameLabel : labels === 'symbol' ? keySymbolLabel : undefined);
    expect(format(mac)).toBe(onMac);
    expect(format(other)).toBe(elsewhere);
  });

  it('writes Enter as the arrow and the text-style selector', () => {
    expect(mac.formatKeys('Enter')).toBe('\u21A9\uFE0E');
  });
});
