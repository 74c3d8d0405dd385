import { afterEach, describe, expect, it, vi } from 'vitest';
import { EditorSelection } from '@codemirror/state';
import { applyEditorState, holdsText, runSince, trimTrailingWhitespace } from './cell-text.ts';
import { createEditorCell } from './notebook-state.ts';
import { editorState, rangesOf } from '../testing/notebooks.ts';

describe('trimTrailingWhitespace', () => {
  it.each([
    ['spaces', 'a  \nb', 'a\nb'],
    ['a tab and a vertical tab', 'a\t\u000b\nb', 'a\nb'],
    ['no-break spaces', 'a\u00a0\u00a0', 'a'],
    ['an ideographic space', 'a\u3000\nb\u3000', 'a\nb'],
    ['a zero-width no-break space', 'x\ufeff', 'x'],
    ['every Unicode space separator', 'x\u1680\u2000\u200a\u202f\u205f', 'x'],
    ['lines of white space only', '  \n\t\nz', '\n\nz'],
    ['only at line ends', ' a b \n c ', ' a b\n c'],
  ])('removes %s at line ends', (_, text, expected) => {
    expect(trimTrailingWhitespace(editorState(text)).doc.toString()).toBe(expected);
  });

  it('returns the very same state when nothing is trimmed', () => {
    const state = editorState(' a\n b\u200b');
    expect(trimTrailingWhitespace(state)).toBe(state);
  });

  it('maps the selection: a cursor inside a trimmed run goes to the line end', () => {
    const trimmed = trimTrailingWhitespace(editorState('ab   \ncd  ', [[3, 3], [9, 10]]));
    expect(trimmed.doc.toString()).toBe('ab\ncd');
    expect(rangesOf(trimmed.selection)).toEqual([[2, 2], [5, 5]]);
  });
});

describe('applyEditorState', () => {
  const cell = createEditorCell({ id: 1, value: 'a\nb', dirty: true, run: 4, workerState: 2, cacheDate: new Date(5) });

  it('returns the same cell when the text equals the value and nothing is trimmed', () => {
    expect(applyEditorState(cell, editorState('a\nb'))).toBe(cell);
  });

  it('takes changed text without handing the editor anything back', () => {
    const pending = { ...cell, autoedit: editorState('old').doc, autoselect: EditorSelection.single(1) };
    const applied = applyEditorState(pending, editorState('x\ny'));
    expect(applied).toMatchObject({ value: 'x\ny', dirty: false, workerState: 0, run: 4 });
    for (const field of ['autoedit', 'autoselect', 'cacheDate']) expect(applied).not.toHaveProperty(field);
  });

  it('hands the editor the trimmed text and mapped selection when trimming changed it', () => {
    const applied = applyEditorState(cell, editorState('a  \nb', 2));
    expect(applied.value).toBe('a\nb');
    expect(applied.autoedit?.toString()).toBe('a\nb');
    expect(rangesOf(applied.autoselect)).toEqual([[1, 1]]);
    expect(applied).toMatchObject({ dirty: false, workerState: 0, run: 4 });
    expect(applied).not.toHaveProperty('cacheDate');
  });

  it('joins CR LF and CR documents with LF', () => {
    expect(applyEditorState(cell, editorState('p\r\nq\rr', 0)).value).toBe('p\nq\nr');
  });
});

describe('holdsText', () => {
  const long = Array.from({ length: 400 }, (_, i) => `line ${i}`).join('\n');
  it.each([
    ['', '', true],
    ['a', 'a', true],
    ['a\nb', 'a\nb', true],
    ['a\nb', 'a\nc', false],
    ['a\nb', 'ab', false],
    ['a\nb', 'a b', false],
    ['a\n', 'a\n', true],
    ['a\n', 'a', false],
    [long, long, true],
    [long, long.replace('line 399', 'line 39X'), false],
    [long, long.replace('\n', ' '), false],
  ])('%j against %j: %s', (doc, value, expected) => {
    expect(holdsText(editorState(doc), value)).toBe(expected);
  });
});

describe('runSince', () => {
  afterEach(() => void vi.useRealTimers());

  it.each([
    ['an unedited python cell', { mode: 'python' }, true],
    ['an unedited sql cell', { mode: 'sql' }, true],
    ['an unedited r cell', { mode: 'r' }, true],
    ['a dirty python cell', { mode: 'python', dirty: true }, false],
    ['an md cell', { mode: 'md' }, false],
    ['a js cell', { mode: 'js' }, false],
  ])('for %s', (_, fields, expected) => {
    vi.useFakeTimers({ now: new Date('2026-01-02T03:04:05Z') });
    const since = runSince(createEditorCell({ id: 1, ...fields }));
    expect(since).toEqual(expected ? new Date('2026-01-02T03:04:05Z') : undefined);
  });
});
