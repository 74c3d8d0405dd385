// @vitest-environment jsdom
import { afterEach, beforeAll, describe, expect, it } from 'vitest';
import { language } from '@codemirror/language';
import { undo } from '@codemirror/commands';
import { EditorState } from '@codemirror/state';
import { EditorView } from '@codemirror/view';
import { getCellMode } from './cell-context.ts';
import { createCellEditorView, setCellEditorMode } from './cell-editor-view.ts';
import { editableCellEditorExtensions } from './cell-editor-extensions.ts';
import { cellPlaceholderText, loadCellLanguages } from './cell-language.ts';
import { makeKeyLabels } from '../keys/key-labels.ts';
import type { NotebookAction } from '../state/notebook-action.ts';

// Which language each mode gets, with every language loaded; the loading itself is in
// cell-language-loading.test.ts.
beforeAll(() => loadCellLanguages(['md', 'html', 'sql', 'python', 'ts', 'js']));

let views: EditorView[] = [];
afterEach(() => {
  for (const view of views) view.destroy();
  views = [];
});

function open(mode: string, { doc = '', readOnly = false, state = undefined as EditorState | undefined } = {}) {
  const actions: NotebookAction[] = [];
  const view = createCellEditorView({ parent: document.body, dispatch: (a) => actions.push(a), id: 3, mode, readOnly, doc, state });
  views.push(view);
  return { view, actions };
}

const placeholderOf = (view: EditorView) => view.dom.querySelector('.cm-placeholder')?.textContent ?? null;

describe('what follows the mode', () => {
  it.each([
    ['md', 'markdown', 'true'],
    ['html', 'html', 'true'],
    ['sql', 'sql', 'false'],
    ['python', 'python', 'false'],
    ['ts', 'typescript', 'false'],
    ['js', 'javascript', 'false'],
    ['qvjs', 'javascript', 'false'],
    ['node', 'javascript', 'false'],
    ['tex', null, 'false'],
    ['dot', null, 'false'],
    ['r', null, 'false'],
    ['unknown', null, 'false'],
  ])('%s: language %s, spell checking %s', (mode, name, spellcheck) => {
    const { view } = open(mode);
    expect(view.state.facet(language)?.name ?? null).toBe(name);
    expect(view.contentDOM.getAttribute('spellcheck')).toBe(spellcheck);
  });

  it('has spell checking on, no language and no placeholder before the mode is told', () => {
    const view = new EditorView({ parent: document.body, state: EditorState.create({ extensions: editableCellEditorExtensions }) });
    views.push(view);
    expect([view.state.facet(language), view.contentDOM.getAttribute('spellcheck'), placeholderOf(view)]).toEqual([null, 'true', null]);
  });

  it('changes language, spell checking and placeholder with setCellMode only', () => {
    const { view } = open('md');
    const markdownLanguage = view.state.facet(language);
    view.dispatch({ changes: { from: 0, insert: 'x' } });
    view.dispatch({ changes: { from: 0, to: 1 } });
    expect(view.state.facet(language)).toBe(markdownLanguage);
    setCellEditorMode(view, 'python');
    expect([view.state.facet(language)?.name, view.contentDOM.getAttribute('spellcheck'), placeholderOf(view)]).toEqual([
      'python', 'false', 'Write Python, then Shift-Enter to run. Esc, Space to ask AI.',
    ]);
  });

  it('shows the placeholder in empty editable editors only', () => {
    expect(placeholderOf(open('md').view)).toBe('Write Markdown, then Shift-Enter to run. Esc, Space to ask AI.');
    expect(placeholderOf(open('node').view)).toBe('Write Node.js, then Shift-Enter to run. Esc, Space to ask AI.');
    expect(placeholderOf(open('md', { doc: 'text' }).view)).toBeNull();
    expect(placeholderOf(open('md', { readOnly: true }).view)).toBeNull();
  });

  it('writes the placeholder with key names on both platforms', () => {
    expect(cellPlaceholderText('md', makeKeyLabels({ isMac: true }))).toBe('Write Markdown, then shift-return to run. Esc, space to ask AI.');
    expect(cellPlaceholderText('md', makeKeyLabels({ isMac: false }))).toBe('Write Markdown, then Shift-Enter to run. Esc, Space to ask AI.');
    expect(cellPlaceholderText('qvjs', makeKeyLabels({ isMac: false }))).toBe('Write Quorvalent JavaScript, then Shift-Enter to run. Esc, Space to ask AI.');
  });

  it('makes read-only editors not editable', () => {
    const editable = (view: EditorView) => view.contentDOM.getAttribute('contenteditable');
    expect([editable(open('js', { readOnly: true }).view), editable(open('js').view)]).toEqual(['false', 'true']);
  });
});

describe('a saved state', () => {
  it('comes back with its text, selection, history, mode and language', () => {
    const first = open('sql');
    first.view.dispatch({ changes: { from: 0, insert: 'select 1' }, selection: { anchor: 3 }, userEvent: 'input.type' });
    const saved = first.view.state;
    first.view.destroy();
    const again = open('ignored', { state: saved });
    expect([again.view.state.doc.toString(), again.view.state.selection.main.head, getCellMode(again.view.state)]).toEqual(['select 1', 3, 'ignored']);
    // The host's transaction tells the mode again; the language follows it.
    expect(again.view.state.facet(language)).toBeNull();
    setCellEditorMode(again.view, 'sql');
    expect(again.view.state.facet(language)?.name).toBe('sql');
    expect(undo(again.view)).toBe(true);
    expect(again.view.state.doc.toString()).toBe('');
  });
});

describe('the edit listener', () => {
  it('reports dirty once for each change of the text, whatever made it', () => {
    const { view, actions } = open('js', { doc: 'a' });
    view.dispatch({ changes: { from: 1, insert: 'b' }, userEvent: 'input.type' });
    view.dispatch({ selection: { anchor: 0 } });
    setCellEditorMode(view, 'ts');
    // Two transactions in one update: one report each.
    const first = view.state.update({ changes: { from: 0, insert: 'c' } });
    view.dispatch([first, first.state.update({ changes: { from: 0, insert: 'd' } })]);
    undo(view);
    expect(actions.map((a) => [a.type, 'state' in a ? a.state?.doc.toString() : undefined])).toEqual([
      ['dirty', 'ab'], ['dirty', 'cab'], ['dirty', 'dcab'], ['dirty', 'ab'],
    ]);
  });

  it('reports in read-only editors too', () => {
    const { view, actions } = open('js', { readOnly: true, doc: 'a' });
    view.dispatch({ changes: { from: 0, to: 1, insert: 'b' } });
    expect(actions).toEqual([{ type: 'dirty', id: 3, state: view.state }]);
  });
});
