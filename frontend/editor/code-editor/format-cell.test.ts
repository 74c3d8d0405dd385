// @vitest-environment jsdom
import { afterEach, describe, expect, it } from 'vitest';
import type { EditorView } from '@codemirror/view';
import { createCellEditorView, setCellEditorMode } from './cell-editor-view.ts';
import { mark } from '../testing/cell-editor.ts';
import { formatCell, formatCellCode, formatCellView } from './format-cell.ts';
import type { NotebookAction } from '../state/notebook-action.ts';

describe('formatCellCode', () => {
  it.each([
    ['1+2', '1 + 2'],
    ['let a=1', 'let a = 1;'],
    ['{a:1,b:[1,2,]}', '({a: 1, b: [1, 2]})'],
    ['function(){return 1}', '(function () {\n  return 1;\n})'],
    ['x=>x*2', '(x) => x * 2'],
    ['const f = async () => {await 1}\nf()', 'const f = async () => {\n  await 1;\n};\nf();'],
    ['viewof x = 1', undefined],
    ['let x: number = 1', undefined],
    ['1 +', undefined],
    ['let a = 1; a = 2; export {a}', undefined],
    // Acorn alone takes what prettier's own parser also does: here nothing to format.
    ['1 + 2', '1 + 2'],
  ])('%j gives %j', async (text, formatted) => {
    expect((await formatCellCode(text, 0))?.text).toBe(formatted);
  });

  it.each([
    // text with the cursor, formatted text with the cursor
    ['1+|2', '1 + |2'],
    ['1+2|', '1 + 2|'],
    ['|1+2', '|1 + 2'],
    ['let a=|1', 'let a = |1;'],
    ['let a=1|', 'let a = 1|;'],
    ['f(1,|2)', 'f(1, |2)'],
  ])('moves the cursor: %j', async (before, after) => {
    const head = before.indexOf('|');
    const result = await formatCellCode(before.replace('|', ''), head);
    expect(result && result.text.slice(0, result.cursor) + '|' + result.text.slice(result.cursor)).toBe(after);
  });
});

describe('formatCell in an editor', () => {
  let views: EditorView[] = [];
  afterEach(() => {
    for (const view of views) view.destroy();
    views = [];
  });

  function open(doc: string, mode: string) {
    const actions: NotebookAction[] = [];
    const view = createCellEditorView({ parent: document.body, dispatch: (a) => actions.push(a), id: 1, mode, readOnly: false, doc });
    views.push(view);
    return { view, actions };
  }

  it('replaces the text and reports dirty once', async () => {
    const { view, actions } = open('1+2', 'js');
    expect(await formatCellView(view)).toBe(true);
    expect(mark(view.state)).toBe('|1 + 2');
    expect(actions.map((a) => a.type)).toEqual(['dirty']);
  });

  it.each([
    ['md', '1+2'],
    ['python', '1+2'],
    ['sql', '1+2'],
  ])('declines in a %s cell', (mode, doc) => {
    const { view } = open(doc, mode);
    expect(formatCell(view)).toBe(false);
    expect(view.state.doc.toString()).toBe(doc);
  });

  it('leaves a text that does not parse, and already formatted text, unchanged and clean', async () => {
    const broken = open('let x: number = 1', 'ts');
    expect(formatCell(broken.view)).toBe(true);
    expect(await formatCellView(broken.view)).toBe(false);
    const clean = open('let a = 1;', 'node');
    expect(await formatCellView(clean.view)).toBe(true);
    expect([broken.view.state.doc.toString(), clean.view.state.doc.toString()]).toEqual(['let x: number = 1', 'let a = 1;']);
    expect([...broken.actions, ...clean.actions]).toEqual([]);
  });

  it('drops the result when the text changes while formatting', async () => {
    const { view } = open('1+2', 'js');
    const pending = formatCellView(view);
    view.dispatch({ changes: { from: 3, insert: '+3' } });
    expect(await pending).toBe(false);
    expect(view.state.doc.toString()).toBe('1+2+3');
  });

  it('drops the result when the editor closes or leaves the formattable modes while formatting', async () => {
    const closed = open('1+2', 'js');
    const first = formatCellView(closed.view);
    closed.view.destroy();
    const moved = open('1+2', 'js');
    const second = formatCellView(moved.view);
    setCellEditorMode(moved.view, 'md');
    expect([await first, await second]).toEqual([false, false]);
    expect([closed.view.state.doc.toString(), moved.view.state.doc.toString()]).toEqual(['1+2', '1+2']);
  });
});
