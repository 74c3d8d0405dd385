import { describe, expect, it, vi } from 'vitest';
import { isMacPlatform, makeKeyChords, type ChordEvent } from './key-chords.ts';

const mac = makeKeyChords({ isMac: true });
const other = makeKeyChords({ isMac: false });

function key(key: string, modifiers: Partial<Omit<ChordEvent, 'key'>> = {}): ChordEvent {
  return { key, ctrlKey: false, altKey: false, shiftKey: false, metaKey: false, ...modifiers };
}

describe('platform flag', () => {
  it.each([
    ['MacIntel', true],
    ['iPhone', true],
    ['Linux x86_64', false],
    ['Win32', false],
    ['', false],
    [undefined, false],
  ])('%s is a Mac: %s', (platform, expected) => {
    expect(isMacPlatform(platform)).toBe(expected);
  });
});

describe('normal form of a chord', () => {
  it.each([
    // chord, on a Mac, elsewhere
    ['Mod-Shift-i', 'Shift-Meta-i', 'Control-Shift-i'],
    ['Shift-Enter', 'Shift-enter', 'Shift-enter'],
    ['Space', ' ', ' '],
    ['space', ' ', ' '],
    ['Ctrl-Space', 'Control- ', 'Control- '],
    ['ctrl-SHIFT-ArrowUp', 'Control-Shift-arrowup', 'Control-Shift-arrowup'],
    ['Ctrl-Shift-arrowup', 'Control-Shift-arrowup', 'Control-Shift-arrowup'],
    ['Meta-Alt-Ctrl-Shift-x', 'Control-Alt-Shift-Meta-x', 'Control-Alt-Shift-Meta-x'],
    ['Ctrl--', 'Control--', 'Control--'],
    ['-', '-', '-'],
    ['Mod-Mod-.', 'Meta-.', 'Control-.'],
    ['Mod-Ctrl-k', 'Control-Meta-k', 'Control-k'],
    // A single trailing hyphen is part of the key, not a separator: it names no real key.
    ['Ctrl-', 'ctrl-', 'ctrl-'],
  ])('%j', (chord, onMac, elsewhere) => {
    expect(mac.normalizeChord(chord)).toBe(onMac);
    expect(other.normalizeChord(chord)).toBe(elsewhere);
  });

  it.each([
    ['', 'Missing key: '],
    ['Hyper-a', 'Unrecognized modifier: Hyper'],
    ['Ctrl-Cmd-a', 'Unrecognized modifier: Cmd'],
    ['Shift--x', 'Unrecognized modifier: '],
  ])('%j throws %j', (chord, message) => {
    for (const keys of [mac, other]) expect(() => keys.normalizeChord(chord)).toThrow(new Error(message));
  });
});

describe('matchesChord', () => {
  it.each([
    ['Shift-a', key('A', { shiftKey: true }), true],
    ['a', key('A', { shiftKey: true }), false],
    ['a', key('a'), true],
    ['Shift-a', key('a'), false],
    ['Shift-ArrowDown', key('ArrowDown'), false],
    ['Shift-ArrowDown', key('ArrowDown', { shiftKey: true }), true],
    ['ArrowDown', key('ArrowDown', { shiftKey: true }), false],
    ['Ctrl--', key('-', { ctrlKey: true }), true],
    ['Space', key(' '), true],
    ['space', key(' '), true],
    ['Escape', key('Escape'), true],
    ['Alt-Shift-Down', key('Down', { altKey: true, shiftKey: true }), true],
  ])('%j against %j: %s', (chord, event, expected) => {
    expect(other.matchesChord(event, chord)).toBe(expected);
    expect(mac.matchesChord(event, chord)).toBe(expected);
  });

  it('reads Mod as Meta on a Mac and as Ctrl elsewhere', () => {
    const cmdEnter = key('Enter', { metaKey: true });
    const ctrlEnter = key('Enter', { ctrlKey: true });
    expect([mac.matchesChord(cmdEnter, 'Mod-Enter'), mac.matchesChord(ctrlEnter, 'Mod-Enter')]).toEqual([true, false]);
    expect([other.matchesChord(cmdEnter, 'Mod-Enter'), other.matchesChord(ctrlEnter, 'Mod-Enter')]).toEqual([false, true]);
  });

  it('throws for a malformed chord', () => {
    expect(() => other.matchesChord(key('a'), 'Super-a')).toThrow('Unrecognized modifier: Super');
  });
});

describe('createKeyHandler', () => {
  it('runs the handler of the matching chord with the caller context and returns its result', () => {
    const save = vi.fn(() => 'saved');
    const run = vi.fn(() => true);
    const handle = other.createKeyHandler<string, ChordEvent>([
      ['Mod-s', save],
      ['Shift-Enter', 'Mod-Enter', run],
    ]);
    const ctrlS = key('s', { ctrlKey: true });
    expect(handle('ctx', ctrlS)).toBe('saved');
    expect(save).toHaveBeenCalledWith('ctx', ctrlS);
    expect(handle('ctx', key('Enter', { shiftKey: true }))).toBe(true);
    expect(handle('ctx', key('Enter', { ctrlKey: true }))).toBe(true);
    expect(run).toHaveBeenCalledTimes(2);
    expect(handle('ctx', key('Enter'))).toBe(false);
    expect(handle('ctx', key('s', { metaKey: true }))).toBe(false);
  });

  it('yields false, running nothing, while an input method composes', () => {
    const handler = vi.fn(() => true);
    const handle = other.createKeyHandler<null, ChordEvent>([['Enter', 'Space', handler]]);
    expect(handle(null, key('Enter', { isComposing: true }))).toBe(false);
    expect(handle(null, key(' ', { isComposing: true }))).toBe(false);
    expect(handle(null, key('Process'))).toBe(false);
    expect(handle(null, { ...key('Enter'), keyCode: 229 } as ChordEvent)).toBe(false);
    expect(handler).not.toHaveBeenCalled();
    expect(handle(null, key('Enter', { isComposing: false }))).toBe(true);
  });

  it.each([
    ['one row', [['Mod-k', 'mod-K', () => true]], 'Duplicate entry: mod-K'],
    ['two rows', [['Shift-Enter', () => true], ['Alt-Enter', 'shift-enter', () => true]], 'Duplicate entry: shift-enter'],
    ['Space as text and name', [['Space', () => true], [' ', () => true]], 'Duplicate entry:  '],
    ['an empty chord', [['a', () => true], ['', () => true]], 'Missing key: '],
    ['a bad modifier', [['Hyper-a', () => true]], 'Unrecognized modifier: Hyper'],
  ])('fails on %s', (_name, rows, message) => {
    for (const keys of [mac, other]) {
      expect(() => keys.createKeyHandler(rows as never)).toThrow(new Error(message));
    }
  });

  it('fails on a duplicate only where Mod is Ctrl', () => {
    const rows = [['Mod-Enter', () => 1], ['Ctrl-Enter', () => 2]] as const;
    const handle = mac.createKeyHandler<null, ChordEvent>(rows as never);
    expect(handle(null, key('Enter', { metaKey: true }))).toBe(1);
    expect(handle(null, key('Enter', { ctrlKey: true }))).toBe(2);
    expect(() => other.createKeyHandler(rows as never)).toThrow(new Error('Duplicate entry: Ctrl-Enter'));
  });
});
