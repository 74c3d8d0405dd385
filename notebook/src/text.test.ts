import { Text } from '@codemirror/state';
import { describe, expect, it } from 'vitest';
import { isBlank, toEditorState, toEditorText } from './text.ts';

describe('toEditorText and toEditorState', () => {
  const cases: [string, string, string[]][] = [
    ['CR LF, lone CR and LF', 'a\r\nb\rc\nd', ['a', 'b', 'c', 'd']],
    ['empty text', '', ['']],
    ['trailing LF', 'x\n', ['x', '']],
    ['trailing CR LF', 'x\r\n', ['x', '']],
    ['LF CR is two breaks', 'x\n\ry', ['x', '', 'y']],
    ['U+2028 is no line break', 'x\u2028y', ['x\u2028y']],
  ];
  it.each(cases)('%s', (_, input, lines) => {
    const doc = toEditorText(input);
    expect(doc.lines).toBe(lines.length);
    expect(doc.toJSON()).toEqual(lines);
    expect(doc.toString()).toBe(lines.join('\n'));

    const state = toEditorState(input);
    expect(state.doc.toString()).toBe(lines.join('\n'));
    expect(state.selection.ranges).toHaveLength(1);
    expect(state.selection.main.anchor).toBe(0);
    expect(state.selection.main.head).toBe(0);
  });

  it('handles a long text in one document', () => {
    const input = Array.from({ length: 5000 }, (_, i) => `line ${i}`).join('\r\n');
    expect(toEditorText(input).lines).toBe(5000);
  });
});

describe('isBlank', () => {
  const whiteSpace = [
    0x09, 0x0a, 0x0b, 0x0c, 0x0d, 0x20, 0xa0, 0x1680, 0x2000, 0x2001, 0x2002, 0x2003, 0x2004, 0x2005, 0x2006,
    0x2007, 0x2008, 0x2009, 0x200a, 0x2028, 0x2029, 0x202f, 0x205f, 0x3000, 0xfeff,
  ];
  it('has twenty-five white-space code points, the same as \\s', () => {
    expect(whiteSpace).toHaveLength(25);
    const all = Array.from({ length: 0x10000 }, (_, c) => c);
    expect(all.filter((c) => isBlank(String.fromCharCode(c)))).toEqual(whiteSpace);
    expect(all.filter((c) => /\s/.test(String.fromCharCode(c)))).toEqual(whiteSpace);
  });

  const cases: [string, string | Text, boolean][] = [
    ['empty', '', true],
    ['spaces, tabs and breaks', '  \t\r\n \n\t', true],
    ['no-break spaces', '\u00a0\u00a0', true],
    ['zero-width space', '\u200b', false],
    ['next line', '\u0085', false],
    ['Mongolian vowel separator', '\u180e', false],
    ['a letter among spaces', '   x   ', false],
    ['blank document', Text.of(['', '  ', '\t']), true],
    ['document with text on its last line', Text.of(['', ' ', ' y']), false],
    ['empty document', Text.empty, true],
  ];
  it.each(cases)('%s', (_, input, expected) => {
    expect(isBlank(input)).toBe(expected);
  });
});
