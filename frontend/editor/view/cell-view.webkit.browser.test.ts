// The cell view's editor lifecycle in WebKitGTK, the engine of the program's windows:
// hiding and showing a cell's code editor keeps its text, selection and undo history.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { servePages } from '../../../tests/browser.ts';
import { WebKitSession, webkitAvailable } from '../../../resources/worker/testing/webkit.ts';

describe.skipIf(!webkitAvailable)('cell view in WebKitGTK', () => {
  let pages: Awaited<ReturnType<typeof servePages>>;
  let webkit: WebKitSession;
  beforeAll(async () => {
    [pages, webkit] = await Promise.all([servePages(), WebKitSession.start()]);
  }, 240_000);
  afterAll(async () => {
    await webkit?.close();
    await pages?.close();
  });

  it('keeps a hidden editor’s text, selection and history, and commits on leaving', async () => {
    await webkit.navigate(pages.url('editor/testing/pages/cell-view.html'));
    await webkit.waitFor('return document.body.dataset.ready === "true"', 180_000);
    const v = 'const v = window.cellView;';
    await webkit.run(`${v} v.load({ cells: [{ id: 1, mode: 'md', pinned: false, value: 'hello', workerState: 1, workerHeight: 40 }, { id: 2, value: 'two', pinned: true }] });`);
    await webkit.waitFor(`${v} return v.drawn() && v.openEditors().join() === '2'`);
    await webkit.run(`${v} v.dispatch({ type: 'focus', id: 1 });`);
    await webkit.waitFor(`${v} return v.openEditors().join() === '1,2' && v.hasFocus(1)`);
    await webkit.run(`${v} v.insertText(1, '# '); v.dispatch({ type: 'focus', id: null });`);
    await webkit.waitFor(`${v} return v.openEditors().join() === '2'`);
    expect(await webkit.run(`${v} return [v.cells()[0].value, v.actions.filter((a) => a.type === 'commit').length]`)).toEqual(['# hello', 1]);
    await webkit.run(`${v} v.dispatch({ type: 'focus', id: 1 });`);
    await webkit.waitFor(`${v} return v.openEditors().join() === '1,2'`);
    expect(await webkit.run(`${v} return [v.text(1), v.selection(1), v.undo(1), v.text(1)]`)).toEqual(['# hello', [[2, 2]], true, 'hello']);
    expect(await webkit.run(`${v} return v.errors`)).toEqual([]);
  });
});
