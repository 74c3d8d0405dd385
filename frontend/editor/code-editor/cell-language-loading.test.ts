// @vitest-environment jsdom
// Languages arrive after their editors open: what an editor shows and keeps meanwhile.
import { afterEach, describe, expect, it } from 'vitest';
import { undo } from '@codemirror/commands';
import { language } from '@codemirror/language';
import type { EditorView } from '@codemirror/view';
import { createCellEditorView, setCellEditorMode } from './cell-editor-view.ts';
import { loadCellLanguages } from './cell-language.ts';

let views: EditorView[] = [];
afterEach(() => {
  for (const view of views) view.destroy();
  views = [];
});

function open(mode: string, doc: string) {
  const view = createCellEditorView({ parent: document.body, dispatch: () => {}, id: 1, mode, readOnly: false, doc });
  views.push(view);
  return view;
}

/** Waits for the languages, then for the editors' reconfigurations that follow them. */
async function arrived(modes: string[]) {
  await loadCellLanguages(modes);
  await new Promise((resolve) => setTimeout(resolve));
}

const tokens = (view: EditorView, kind: string) => [...view.contentDOM.querySelectorAll(`.tok-${kind}`)].map((e) => e.textContent);

describe('a language loaded on first use', () => {
  // This file's module graph starts with no language loaded; "js" and "node" share the
  // language of "qvjs", so they are in the last case.
  it.each([
    ['md', '# Title', 'strong', '#', 'markdown'],
    ['html', '<!-- note -->', 'comment', '<!-- note -->', 'html'],
    ['sql', 'select 1', 'keyword', 'select', 'sql'],
    ['python', 'def f(): pass', 'keyword', 'def', 'python'],
    ['ts', 'const x: number = 1', 'keyword', 'const', 'typescript'],
    ['qvjs', 'let y = 1', 'keyword', 'let', 'javascript'],
  ])('%s: plain text at once, then highlighted, keeping what was typed meanwhile', async (mode, doc, kind, token, name) => {
    const view = open(mode, doc);
    expect([view.contentDOM.textContent, view.contentDOM.querySelector('[class^="tok-"]')]).toEqual([doc, null]);
    view.dispatch({ changes: { from: view.state.doc.length, insert: '\n' }, userEvent: 'input.type' });
    await arrived([mode]);
    expect([view.state.facet(language)?.name, tokens(view, kind)[0]]).toEqual([name, token]);
    expect(view.state.doc.toString()).toBe(`${doc}\n`);
    // The typed line is still one undo step, and the only one.
    expect([undo(view), view.state.doc.toString(), undo(view)]).toEqual([true, doc, false]);
  });

  it('ends with the language of the last mode told while loading', async () => {
    const view = open('python', 'x = 1');
    setCellEditorMode(view, 'sql');
    setCellEditorMode(view, 'html');
    await arrived(['python', 'sql', 'html']);
    expect(view.state.facet(language)?.name).toBe('html');
    setCellEditorMode(view, 'tex');
    expect(view.state.facet(language)).toBeNull();
  });

  it.each(['js', 'node'])('%s: puts a loaded language in place at once', async (mode) => {
    await arrived([mode]);
    const view = open(mode, 'let z');
    expect([view.state.facet(language)?.name, tokens(view, 'keyword')]).toEqual(['javascript', ['let']]);
  });
});
