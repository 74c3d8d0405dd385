// The cell view and the toolbar in Chromium: the real store, reducer, components and code
// editors on a harness page, with a fake runtime page and a scripted save dialog.
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import type { Browser, Page } from 'playwright-core';
import { launchChromium, servePages } from '../../../tests/browser.ts';

type CellView = Window['cellView'];
type Fixture = Record<string, unknown>;

describe('cell view in Chromium', () => {
  let browser: Browser;
  let pages: Awaited<ReturnType<typeof servePages>>;
  let page: Page;

  const pageErrors: Error[] = [];

  // One page for the whole file: the first load compiles the editor's modules, which on a
  // busy machine takes long; every test then shows a fresh notebook (a new store).
  beforeAll(async () => {
    [browser, pages] = await Promise.all([launchChromium(), servePages()]);
    page = await browser.newPage();
    page.on('pageerror', (error) => pageErrors.push(error));
    await page.setViewportSize({ width: 1000, height: 800 });
    await page.goto(pages.url('editor/testing/pages/cell-view.html'), { timeout: 180_000 });
    await page.waitForSelector('body[data-ready]', { timeout: 60_000 });
  }, 240_000);
  afterAll(async () => {
    await browser?.close();
    await pages?.close();
  });
  beforeEach(async () => {
    await run((v) => v.reset());
  });
  afterEach(() => {
    expect(pageErrors.splice(0)).toEqual([]);
  });

  const run = <T>(fn: (v: CellView, ...args: never[]) => T, ...args: unknown[]): Promise<Awaited<T>> =>
    page.evaluate(
      ([source, list]) => new Function('v', 'args', `return (${source})(v, ...args)`)(window.cellView, list),
      [fn.toString(), args] as const,
    ) as Promise<Awaited<T>>;
  /** Shows the notebook and waits until React has drawn it. */
  const load = async (cells: Fixture[], fields: Fixture = {}, options: Fixture = {}) => {
    await run((v, c: Fixture[], f: Fixture, o: Fixture) => v.load({ ...f, cells: c } as never, o), cells, fields, options);
    await page.waitForFunction(() => window.cellView.drawn());
    await frame();
  };
  const frame = () => page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
  const dispatch = (action: Fixture) => run((v, a: Fixture) => v.dispatch(a as never), action);
  const actions = (...types: string[]) =>
    run((v) => v.actions.map((a) => ({ ...a }))).then((list) => (types.length ? list.filter((a) => types.includes(a.type as string)) : list));
  const clear = () => run((v) => v.clear());
  const cells = () => run((v) => v.cells());
  const cell = async (id: number) => (await cells()).find((c) => c.id === id);
  const openEditors = () => run((v) => v.openEditors());
  const box = (id: number) => page.locator(`[data-cell-id="${id}"]`);

  describe('show, active and blur', () => {
    // Each row: a cell, what happens to it, then the blur rule's action and whether its editor shows.
    const md = { mode: 'md', pinned: false };
    it.each<[string, Fixture, Fixture | null, string | null, boolean, Fixture]>([
      ['a blank cell, first shown', { value: '  ' }, null, 'remove', false, {}],
      ['a blank cell in a read-only notebook', { value: '  ' }, null, null, true, { readOnly: true }],
      ['a clean cell, first shown', { value: 'x' }, null, null, true, {}],
      ['a blank focused cell', { value: '', autofocus: 1 }, null, null, true, {}],
      ['a blank cell of the assistant', { value: '', aiFocus: true }, null, null, true, {}],
      ['a blank cell losing the cursor', { value: '', selectionFocus: true }, { type: 'selectNone' }, 'remove', false, {}],
      ['a clean cell losing focus', { value: 'x', autofocus: 1 }, { type: 'focus', id: null }, null, true, {}],
      ['an edited cell losing focus', { value: 'x', dirty: true, autofocus: 1 }, { type: 'focus', id: null }, 'commit', true, {}],
      ['an edited cell losing the cursor', { value: 'x', dirty: true, selectionFocus: true }, { type: 'selectNone' }, 'commit', true, {}],
      ['a cell that ran and shows nothing', { ...md, value: 'x', workerState: 2, workerHeight: 1 }, null, null, true, {}],
      ['a cell that ran and shows output', { ...md, value: 'x', workerState: 2, workerHeight: 40 }, null, null, false, {}],
      ['an unpinned cell losing focus over its output', { ...md, value: 'x', workerState: 1, workerHeight: 40, autofocus: 1 }, { type: 'focus', id: null }, null, false, {}],
      ['a running cell without output', { ...md, value: 'x', workerState: 0 }, null, null, false, {}],
    ])('%s', async (_, fields, action, expected, shown, notebook) => {
      await load([{ id: 1, ...fields }, { id: 2, value: 'other' }], notebook);
      if (action) await dispatch(action);
      await frame();
      const blur = await actions('remove', 'commit');
      expect(blur).toEqual(expected === null ? [] : [expected === 'remove' ? { type: 'remove', id: 1 } : { type: 'commit', id: 1, text: 'x' }]);
      if (expected !== 'remove') expect((await openEditors()).includes(1)).toBe(shown);
    });

    it('commits a cell whose text changes while it is not active', async () => {
      await load([{ id: 1, value: 'a', pinned: true }, { id: 2, value: 'b', pinned: true }]);
      await run((v) => v.insertText(1, 'z'));
      await frame();
      expect(await actions('commit', 'remove')).toEqual([{ type: 'commit', id: 1, text: 'za' }]);
      expect((await cell(1))!.value).toBe('za');
    });

    it('commits what the user typed once the cell is left, and then runs it', async () => {
      await load([{ id: 1, value: '', pinned: true }, { id: 2, value: 'two', pinned: true }]);
      // The blank cell was removed on first showing; type into the other one.
      await page.click('[data-cell-id="2"] .cm-content');
      await page.keyboard.press('End');
      await page.keyboard.type('!');
      await dispatch({ type: 'focus', id: null });
      await frame();
      expect(await actions('commit', 'remove')).toEqual([{ type: 'remove', id: 1 }, { type: 'commit', id: 2, text: 'two!' }]);
      expect(await cell(2)).toMatchObject({ value: 'two!', dirty: false, run: 1 });
    });
  });

  describe('editor lifecycle', () => {
    const hidden = { id: 1, mode: 'md', pinned: false, value: 'hello', workerState: 1, workerHeight: 40 };

    // Editors are built after the commit, once the page has taken its observations: poll for them.
    const soon = { timeout: 20_000 };

    const pinnedCells = (count: number) => Array.from({ length: count }, (_, index) => ({ id: index + 1, mode: 'md', pinned: true, value: `cell ${index + 1}` }));
    const scrollTo = async (top: number) => {
      await page.evaluate((y) => window.scrollTo(0, y < 0 ? document.documentElement.scrollHeight : y), top);
      await frame();
    };
    const scrollY = () => page.evaluate(() => window.scrollY);

    it('draws only the cells near the window; a pinned cell keeps its height and undo history while it is away', async () => {
      const count = 120;
      await load(pinnedCells(count));
      await expect.poll(openEditors, soon).toContain(1);
      const drawn = await run((v) => v.drawnCells());
      expect(drawn).not.toContain(count);
      expect(drawn.length).toBeLessThan(count / 2);
      expect(await openEditors()).toEqual(drawn);
      const height = (await box(1).boundingBox())!.height;
      const editorHeight = (await cell(1))!.editorHeight;
      expect(editorHeight).toBeGreaterThan(20);

      await page.click('[data-cell-id="1"] .cm-content');
      await page.keyboard.press('End');
      await page.keyboard.type('!');
      await dispatch({ type: 'focus', id: null });
      // The page's focus leaves the cell too (a cell holding it stays drawn).
      await page.evaluate(() => (document.activeElement as HTMLElement).blur());
      await frame();
      expect((await cell(1))!.value).toBe('cell 1!');

      // Far from the window the cell is not drawn, and its editor height stays for the runtime page.
      await scrollTo(-1);
      await expect.poll(openEditors, soon).toContain(count);
      await expect.poll(() => run((v) => v.drawnCells()), soon).not.toContain(1);
      expect(await openEditors()).not.toContain(1);
      expect((await cell(1))!.editorHeight).toBe(editorHeight);
      // Every box drawn stands where the heights before it put it.
      const places = await page.evaluate(() => {
        const first = document.querySelector('[data-cell-id]')!.parentElement!.getBoundingClientRect().top;
        return [...document.querySelectorAll<HTMLElement>('[data-cell-id]')].map((b) => [Number(b.dataset.cellId), Math.round(b.getBoundingClientRect().top - first)]);
      });
      const cellsNow = await cells();
      for (const [id, top] of places) {
        const before = cellsNow.slice(0, id - 1).reduce((sum, c) => sum + ((c.workerHeight as number | undefined) ?? 1) + ((c.editorHeight as number | undefined) ?? 0) + 17, 0);
        expect(top, `cell ${id}`).toBe(Math.round(before));
      }

      await scrollTo(0);
      await expect.poll(openEditors, soon).toContain(1);
      expect((await box(1).boundingBox())!.height).toBe(height);
      expect(await run((v) => v.text(1))).toBe('cell 1!');
      await run((v) => v.undo(1));
      expect(await run((v) => v.text(1))).toBe('cell 1');
    });

    it('removes a blank cell far from the window, and gives up the height of a far editor no longer shown', async () => {
      const count = 120;
      await load([...pinnedCells(count), { id: count + 1, mode: 'md', value: '  ', pinned: true }]);
      await expect.poll(async () => (await cells()).length, soon).toBe(count);
      expect(await actions('remove')).toEqual([{ type: 'remove', id: count + 1 }]);
      // A far pinned cell has an estimate of its editor's height until its editor is built.
      expect((await cell(count))!.editorHeight).toBe(29);
      await dispatch({ type: 'pin', id: count });
      await expect.poll(async () => (await cell(count))!.editorHeight, soon).toBeUndefined();
      await dispatch({ type: 'pin', id: count });
      await expect.poll(async () => (await cell(count))!.editorHeight, soon).toBe(29);
    });

    it.each([
      ['the selection cursor', (id: number) => dispatch({ type: 'selectionFocus', id })],
      ['revealCell', (id: number) => run((v, cellId: number) => v.reveal(cellId), id)],
    ])('scrolls to a cell the column does not draw with %s', async (_, reveal) => {
      const count = 120;
      await load(pinnedCells(count));
      await expect.poll(openEditors, soon).toContain(1);
      expect(await run((v) => v.drawnCells())).not.toContain(100);
      await reveal(100);
      await frame();
      await expect.poll(() => page.evaluate(() => {
        const box = document.querySelector('[data-cell-id="100"]')?.getBoundingClientRect();
        return box !== undefined && box.top >= 0 && box.bottom <= window.innerHeight;
      }), soon).toBe(true);
      expect(await scrollY()).toBeGreaterThan(0);
    });

    it('builds the editor of a far cell at once when it is focused', async () => {
      const count = 120;
      await load(Array.from({ length: count }, (_, index) => ({ id: index + 1, mode: 'md', pinned: true, value: `cell ${index + 1}` })));
      await expect.poll(openEditors, soon).toContain(1);
      expect(await openEditors()).not.toContain(count);
      await dispatch({ type: 'focus', id: count });
      await frame();
      expect(await openEditors()).toContain(count);
      expect(await run((v, id: number) => v.hasFocus(id), count)).toBe(true);
    });

    it('scrolls a clicked editor back into sight when its cell is asked to focus again', async () => {
      await load(pinnedCells(40));
      await expect.poll(openEditors, soon).toContain(3);
      await page.click('[data-cell-id="3"] .cm-content');
      expect(await run((v) => v.hasFocus(3))).toBe(true);
      const inSight = () => page.evaluate(() => {
        const box = document.querySelector('[data-cell-id="3"] .cm-content')!.getBoundingClientRect();
        return box.bottom > 0 && box.top < window.innerHeight;
      });
      // Scrolled away with the keyboard focus kept: the cell stays drawn, out of sight.
      await page.evaluate(() => window.scrollTo(0, 1500));
      await frame();
      expect(await inSight()).toBe(false);
      await dispatch({ type: 'focus', id: 3 });
      await frame();
      await expect.poll(inSight, soon).toBe(true);
      expect(await run((v) => v.hasFocus(3))).toBe(true);
    });

    it('keeps text, selection and undo history while hidden', async () => {
      await load([hidden, { id: 2, value: 'two' }]);
      expect(await openEditors()).toEqual([2]);
      await dispatch({ type: 'focus', id: 1 });
      await frame();
      expect(await openEditors()).toEqual([1, 2]);
      expect(await run((v) => v.hasFocus(1))).toBe(true);
      await page.keyboard.press('End');
      await page.keyboard.type(' world');
      await page.keyboard.press('Shift+ArrowLeft');
      await page.keyboard.press('Shift+ArrowLeft');
      await dispatch({ type: 'focus', id: null });
      await frame();
      // Committed, clean and over its output: hidden.
      expect(await openEditors()).toEqual([2]);
      expect((await cell(1))!.value).toBe('hello world');
      await dispatch({ type: 'focus', id: 1 });
      await frame();
      expect(await run((v) => [v.text(1), v.selection(1)])).toEqual(['hello world', [[11, 9]]]);
      await run((v) => v.undo(1));
      expect(await run((v) => v.text(1))).toBe('hello');
    });

    it('drops the kept state when the notebook turns read-only', async () => {
      await load([hidden]);
      await dispatch({ type: 'focus', id: 1 });
      await frame();
      await page.keyboard.press('End');
      await page.keyboard.type('!');
      await dispatch({ type: 'focus', id: null });
      await frame();
      await run((v) => v.setReadOnly(true));
      await dispatch({ type: 'pin', id: 1 });
      await frame();
      expect(await run((v) => [v.text(1), v.undo(1), v.text(1)])).toEqual(['hello!', false, 'hello!']);
    });

    it('drops a kept state whose text the cell no longer has', async () => {
      await load([hidden]);
      await dispatch({ type: 'focus', id: 1 });
      await dispatch({ type: 'focus', id: null });
      await frame();
      await dispatch({ type: 'aiEdit', id: 1, value: 'changed elsewhere' });
      await dispatch({ type: 'focus', id: 1 });
      await frame();
      expect(await run((v) => v.text(1))).toBe('changed elsewhere');
    });

    it.each([
      ['edit and selection', { autoedit: 'abc\ndef', autoselect: [[1, 2]] }, [[1, 2]], ['autoedited', 'autoselected']],
      ['edit alone', { autoedit: 'abc\ndef' }, [[7, 7]], ['autoedited']],
    ])('opens a fresh editor with a pending %s, acknowledged once', async (_, requests, selection, acks) => {
      await load([{ id: 1, value: 'abc\ndef', pinned: true, ...requests }]);
      await frame();
      expect(await run((v) => [v.text(1), v.selection(1)])).toEqual(['abc\ndef', selection]);
      expect((await actions('autoedited', 'autoselected')).map((a) => a.type)).toEqual(acks);
      expect(await cell(1)).not.toHaveProperty('autoedit');
    });

    it('keeps a duplicated cell’s text as an edit that commits when the copy is left', async () => {
      await load([{ id: 1, value: '1 + 1', autofocus: 1 }]);
      await page.keyboard.press('Control+Shift+Alt+ArrowDown');
      await frame();
      expect(await cell(2)).toMatchObject({ value: '', dirty: true });
      await dispatch({ type: 'focus', id: null });
      await frame();
      expect((await cells()).map((c) => [c.id, c.value, c.dirty])).toEqual([[1, '1 + 1', false], [2, '1 + 1', false]]);
      expect(await actions('commit', 'remove')).toEqual([expect.objectContaining({ type: 'commit', id: 2 })]);
    });

    it('draws the footer’s labels in characters the bundled code font has', async () => {
      // The unicode-range rules of the font's stylesheet tell which characters its files hold.
      const css = readFileSync(createRequire(import.meta.url).resolve('@fontsource/spline-sans-mono/400.css'), 'utf8');
      const ranges = [...css.matchAll(/U\+([0-9A-F]+)(?:-([0-9A-F]+))?/gi)].map(([, from, to]) => [parseInt(from, 16), parseInt(to ?? from, 16)]);
      const covered = (c: string) => ranges.some(([from, to]) => c.codePointAt(0)! >= from && c.codePointAt(0)! <= to);
      await load([
        { id: 1, mode: 'python', value: 'print(1)', pinned: true },
        { id: 2, mode: 'sql', value: 'select 1', pinned: true },
      ]);
      const labels = await page.locator('[data-cell-id] label > span:first-child').allInnerTexts();
      expect(new Set(labels)).toEqual(new Set(['database', 'format', 'output']));
      expect([...labels.join('')].filter((c) => !covered(c))).toEqual([]);
    });

    it('applies a trimmed commit to the open editor', async () => {
      await load([{ id: 1, value: 'a', pinned: true, autofocus: 1 }]);
      await page.keyboard.press('End');
      await page.keyboard.type('  ');
      await page.keyboard.press('Shift+Enter');
      await frame();
      expect(await run((v) => [v.text(1), v.selection(1)])).toEqual(['a', [[1, 1]]]);
      expect(await actions('autoedited', 'autoselected')).toEqual([{ type: 'autoedited', id: 1 }, { type: 'autoselected', id: 1 }]);
    });

    it('reports the editor area’s height on change only, and its absence once closed', async () => {
      await load([{ id: 1, value: 'one', mode: 'md', pinned: true }]);
      await frame();
      const first = await actions('editorResize');
      expect(first).toHaveLength(1);
      const height = first[0].height as number;
      expect(height).toBeGreaterThan(20);
      await expect.poll(async () => (await cell(1))!.editorHeight).toBe(height);
      await run((v) => v.insertText(1, '\n'));
      await frame();
      await dispatch({ type: 'pin', id: 1 });
      await frame();
      const all = await actions('editorResize');
      expect(all.map((a) => a.height)).toEqual([height, height + 21, undefined]);
      expect(await cell(1)).not.toHaveProperty('editorHeight');
      // The box is as tall as the output and the editor area.
      expect(await box(1).evaluate((e) => e.getBoundingClientRect().height)).toBe(1);
    });

    it.each([
      ['worker', 40, 0],
      ['editor', 0, 1],
    ])('with order %s places the editor area at top %i and the spacer on the output’s side', async (order, top, spacerIndex) => {
      await load([{ id: 1, value: 'x', pinned: true, workerHeight: 40, workerState: 1 }], { order });
      await frame();
      const layout = await box(1).evaluate((element) => {
        const area = element.querySelector('.pointer-events-auto.font-mono') as HTMLElement;
        return { top: area.style.top, children: [...area.children].map((child) => child.className) };
      });
      expect(layout.top).toBe(`${top}px`);
      expect(layout.children[spacerIndex]).toBe('h-1');
      expect(layout.children).toHaveLength(2);
      expect(await box(1).evaluate((e) => e.getBoundingClientRect().height)).toBe(40 + ((await cell(1))!.editorHeight as number));
    });
  });

  describe('mode menu', () => {
    it('shows the pinned mark and code, and changes the mode with the focus one frame later', async () => {
      await load([{ id: 1, mode: 'ts', value: 'let a = 1', pinned: true }]);
      const trigger = box(1).locator('button', { hasText: '•ts' });
      expect(await trigger.getAttribute('title')).toBe('TypeScript\nClick to change');
      await trigger.click();
      const items = page.locator('[role="menuitemcheckbox"]');
      expect(await items.allTextContents()).toEqual([
        'TypeScriptts', 'Markdownmd', 'HTMLhtml', 'SQLsql', 'TeXtex', 'DOTdot', 'Node.jsnode', 'Pythonpython', 'Rr',
        'JavaScriptjs', 'Quorvalent JavaScriptqvjs', 'Pinned', 'Hidden',
      ]);
      expect(await page.locator('[role="menuitemcheckbox"][aria-checked="true"]').allTextContents()).toEqual(['TypeScriptts', 'Pinned']);
      await items.filter({ hasText: 'Python' }).click();
      await frame();
      // The editor taking the focus reports it once more.
      expect((await actions('mode', 'focus')).slice(0, 2)).toEqual([{ type: 'mode', id: 1, mode: 'python', text: 'let a = 1' }, { type: 'focus', id: 1 }]);
      expect(await run((v) => v.hasFocus(1))).toBe(true);
      expect(await box(1).locator('button', { hasText: '•python' }).count()).toBe(1);
      expect(await page.locator('[role="menu"]').count()).toBe(0);
    });

    it('toggles pinned and hidden, and is disabled in read-only notebooks', async () => {
      await load([{ id: 1, mode: 'js', value: 'x', pinned: true }]);
      await box(1).locator('button', { hasText: '•js' }).click();
      await page.locator('[role="menuitemcheckbox"]', { hasText: 'Hidden' }).click();
      expect(await actions('hide', 'pin')).toEqual([{ type: 'hide', id: 1 }]);
      await load([{ id: 1, mode: 'js', value: 'x', pinned: true }], { readOnly: true });
      const trigger = box(1).locator('button', { hasText: '•js' });
      expect([await trigger.isDisabled(), await trigger.getAttribute('title')]).toEqual([true, 'JavaScript']);
    });

    it('keeps Escape inside the menu from the notebook keys', async () => {
      await load([{ id: 1, mode: 'js', value: 'x', pinned: true, selectionFocus: true }]);
      await box(1).locator('button', { hasText: '•js' }).click();
      await page.keyboard.press('Escape');
      expect(await page.locator('[role="menu"]').count()).toBe(0);
      expect(await actions('selectNone')).toEqual([]);
    });
  });

  describe('footer', () => {
    const sql = { id: 1, mode: 'sql', value: 'select 1', database: 'duckdb', pinned: true, workerState: 1 };
    const input = (label: string) => box(1).locator('label', { hasText: label }).locator('input');

    it('submits the output name on Enter, an empty one as absent', async () => {
      await load([{ ...sql, output: 'rows' }]);
      await input('output').fill('');
      expect(await box(1).locator('button[title="Submit ↩"]').count()).toBe(1);
      await input('output').press('Enter');
      await frame();
      expect((await actions('output')).at(-1)).toEqual({ type: 'output', id: 1 });
      expect(await cell(1)).not.toHaveProperty('output');
      expect(await input('output').evaluate((e) => e === document.activeElement)).toBe(false);
      expect(await box(1).locator('button[title="Submit ↩"]').count()).toBe(0);
    });

    it('restores the text on Escape and submits the unchanged value', async () => {
      await load([{ ...sql, output: 'rows' }]);
      await input('output').fill('other');
      await input('output').press('Escape');
      await frame();
      expect(await input('output').inputValue()).toBe('rows');
      expect(await actions('output')).toEqual([{ type: 'output', id: 1, output: 'rows' }]);
    });

    it('keeps the database when an empty one is submitted', async () => {
      await load([sql, { id: 2, value: 'x' }]);
      await input('database').fill('');
      await input('database').blur();
      await frame();
      expect(await actions('database')).toEqual([]);
      expect(await input('database').inputValue()).toBe('duckdb');
      await input('database').fill('other.db');
      await input('database').blur();
      expect((await cell(1))!.database).toBe('other.db');
    });

    it('dispatches every change of the format list', async () => {
      await load([{ id: 1, mode: 'python', value: 'print(1)', pinned: true, format: 'json' }]);
      const select = box(1).locator('select');
      expect(await select.locator('optgroup').evaluateAll((groups) => groups.map((g) => [(g as HTMLOptGroupElement).label, g.children.length]))).toEqual([
        ['Text', 6], ['Binary', 4], ['Image', 5],
      ]);
      await select.selectOption('png');
      expect(await actions('format')).toEqual([{ type: 'format', id: 1, format: 'png' }]);
    });

    it.each<[string, Fixture, Fixture, string | null]>([
      ['a sql cell with a file database', sql, {}, 'refresh'],
      ['a sql cell with a database in a variable', { ...sql, database: 'var:db' }, {}, null],
      ['an empty cell', { ...sql, value: '' , autofocus: 1 }, {}, 'no status'],
      ['a running cell', { ...sql, workerState: 0 }, {}, 'spinner'],
      ['a read-only notebook', sql, { readOnly: true }, null],
      ['a python cell', { id: 1, mode: 'python', value: 'print(1)', pinned: true, workerState: 2 }, {}, 'refresh'],
    ])('status of %s', async (_, fields, notebook, expected) => {
      await load([fields], notebook);
      const status = box(1).locator('.justify-end.grow');
      const found =
        (await status.count()) === 0 ? 'no status'
        : (await status.locator('svg.animate-spin').count()) === 1 ? 'spinner'
        : (await status.locator('button').count()) === 1 ? 'refresh'
        : null;
      expect(found).toBe(expected);
    });

    it('shows the cache age with the date in its tooltip and re-runs on a click', async () => {
      const date = Date.now() - 12 * 60_000;
      await load([{ ...sql, cacheDate: date }]);
      const refresh = box(1).locator('.justify-end.grow button');
      expect(await refresh.textContent()).toBe('12m ago');
      const title = await refresh.getAttribute('title');
      expect(title).toMatch(/^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\nClick to refresh$/);
      await refresh.click();
      expect(await actions('commit')).toEqual([{ type: 'commit', id: 1, text: 'select 1' }]);
      expect((await cell(1))!.since).toBeInstanceOf(Date);
    });
  });

  describe('run bar, insert buttons and tail', () => {
    it('focuses and blurs on a click, and selects on a Ctrl-click', async () => {
      await load([{ id: 1, value: 'a', pinned: true }, { id: 2, value: 'b', pinned: true }]);
      const bar = box(1).locator('button[title^="Click to"]');
      expect(await bar.getAttribute('title')).toBe('Click to edit ⏎\nCtrl-click to select');
      await bar.click({ position: { x: 495, y: 5 } });
      expect((await cell(1))!.autofocus).not.toBe(0);
      expect(await bar.getAttribute('title')).toBe('Click to blur ⎋\nCtrl-click to select');
      await bar.click({ position: { x: 495, y: 5 } });
      expect((await cell(1))!.autofocus).toBe(0);
      await dispatch({ type: 'focus', id: 1 });
      await bar.click({ position: { x: 495, y: 5 }, modifiers: ['Control'] });
      expect(await cell(1)).toMatchObject({ autofocus: 0, selected: true });
      expect(await bar.getAttribute('title')).toBe('Click to edit ⏎\nCtrl-click to deselect');
    });

    it('lets clicks beside the editor area through to the runtime frame', async () => {
      await load([{ id: 1, value: 'a', mode: 'md', pinned: false, workerState: 1, workerHeight: 100 }]);
      const rect = await box(1).boundingBox();
      await page.mouse.click(rect!.x + rect!.width / 2, rect!.y + 50);
      expect(await run((v) => v.frameClicks())).toBe(1);
      expect(await actions('focus')).toEqual([]);
    });

    it('inserts Markdown at the end on an Alt-click of the last insert button', async () => {
      await load([{ id: 1, value: 'a', pinned: true }]);
      const insert = page.locator('button[title^="Click to insert"]');
      expect(await insert.count()).toBe(2);
      expect(await insert.first().getAttribute('title')).toBe('Click to insert JavaScript\nAlt-click to insert Markdown');
      // The strip reaches half the window's width to the left, mostly off the page here.
      const strip = (await insert.last().boundingBox())!;
      await insert.last().click({ modifiers: ['Alt'], position: { x: strip.width - 20, y: 10 } });
      expect(await actions('insertBefore')).toEqual([{ type: 'insertBefore', id: null, mode: 'md' }]);
      expect((await cells()).map((c) => [c.id, c.mode, c.autofocus !== 0])).toEqual([[1, 'js', false], [2, 'md', true]]);
    });

    it('appends a JavaScript cell on a double click of the tail', async () => {
      await load([{ id: 1, value: 'a', mode: 'md', pinned: true }]);
      await page.locator('button.min-h-\\[calc\\(100dvh-10rem\\)\\]').dblclick();
      expect((await cells()).map((c) => [c.id, c.mode])).toEqual([[1, 'md'], [2, 'js']]);
      expect((await actions('insertBefore'))).toEqual([{ type: 'insertBefore', id: null }]);
    });

    it('shows no run bars, insert buttons, tail or toolbar in a read-only notebook', async () => {
      await load([{ id: 1, value: 'a', pinned: true }], { readOnly: true });
      expect(await page.locator('button[title^="Click to"]').count()).toBe(0);
      expect(await page.locator('button[title^="Run"]').count()).toBe(0);
    });
  });

  describe('export', () => {
    it('opens with "e", shows "No exports" until the runtime page answers, and drops a late answer', async () => {
      await load([{ id: 1, value: 'a', pinned: true, selectionFocus: true }, { id: 2, value: 'b', pinned: true, selected: true }, { id: 3, value: 'c' }]);
      await page.keyboard.press('e');
      const menu = page.locator('[role="menu"]');
      await menu.waitFor();
      expect(await menu.locator('[role="menuitem"]').allTextContents()).toEqual(['No exports']);
      expect(await run((v) => v.requests())).toMatchObject([{ type: 'findExports', ids: [1, 2] }]);
      await page.keyboard.press('Escape');
      await run((v) => v.answer(0, { mimeTypes: ['image/png'] }));
      await page.keyboard.press('e');
      await menu.waitFor();
      await frame();
      expect(await menu.locator('[role="menuitem"]').allTextContents()).toEqual(['No exports']);
      await run((v) => v.answer(1, { mimeTypes: ['image/png', 'image/svg+xml', 'text/csv'] }));
      await expect.poll(() => menu.locator('[role="menuitem"]').allTextContents()).toEqual(['Export PNG', 'Export SVG', 'Export text/csv']);
      // Neither "e" nor Escape reached the notebook keys.
      expect((await actions()).filter((a) => a.type !== 'editorResize')).toEqual([]);
    });

    it('saves each export in turn, a cancel skipping one, with the blob’s bytes', async () => {
      await load([{ id: 1, value: 'a', pinned: true, autofocus: 1 }]);
      await page.locator('button[title="Export e"]').click();
      await run((v) => v.answer(0, { mimeTypes: ['image/png'] }));
      await page.locator('[role="menuitem"]', { hasText: 'Export PNG' }).click();
      expect(await run((v) => v.requests()[1])).toMatchObject({ type: 'getExports', ids: [1], mimeType: 'image/png' });
      await run((v) => {
        v.dialogAnswers.push(null, '/tmp/exports/b.png', '/tmp/exports/c.png');
        v.answer(1, {
          blobs: [
            { title: 'a.png', type: 'image/png', bytes: [1] },
            { title: '../b.png', type: 'image/png', bytes: [0, 137, 80, 78, 71, 255] },
            { title: 'c.png', type: 'image/png', bytes: [2, 3] },
          ],
        });
      });
      await expect.poll(() => run((v) => Object.keys(v.written))).toEqual(['/tmp/exports/b.png', '/tmp/exports/c.png']);
      expect(await run((v) => v.written)).toEqual({ '/tmp/exports/b.png': [0, 137, 80, 78, 71, 255], '/tmp/exports/c.png': [2, 3] });
    });

    it('asks nothing while the runtime page is not connected, and is disabled without a target', async () => {
      await load([{ id: 1, value: 'a', pinned: true, autofocus: 1 }], {}, { connected: false });
      await page.locator('button[title="Export e"]').click();
      expect(await page.locator('[role="menuitem"]').allTextContents()).toEqual(['No exports']);
      expect(await run((v) => v.requests())).toEqual([]);
      await load([{ id: 1, value: 'a', pinned: true }]);
      expect(await page.locator('button[title="Export e"]').isDisabled()).toBe(true);
      await page.keyboard.press('e');
      expect(await page.locator('[role="menu"]').count()).toBe(0);
    });
  });

  describe('notebook keys', () => {
    it('drives selection mode from the body and leaves keys in editors alone', async () => {
      await load([{ id: 1, value: 'a', pinned: true, autofocus: 1 }, { id: 2, value: 'b', pinned: true }]);
      await page.keyboard.press('Escape');
      expect(await cell(1)).toMatchObject({ selectionFocus: true, autofocus: 0 });
      await clear();
      await page.keyboard.press('j');
      await page.keyboard.press('x');
      await page.keyboard.press('Enter');
      expect((await actions()).map((a) => a.type)).toEqual(['selectionFocusDown', 'selectionFocusSelect', 'focusSelection', 'focus']);
      expect(await run((v) => v.hasFocus(2))).toBe(true);
      await clear();
      await page.keyboard.press('j');
      await page.keyboard.press(' ');
      expect(await run((v) => v.text(2))).toBe('j b');
      expect((await actions()).map((a) => a.type)).toEqual(['dirty', 'dirty']);
    });
  });
});
