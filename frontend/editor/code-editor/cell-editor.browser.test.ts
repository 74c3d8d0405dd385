// The cell code editor's keys in a real engine: a harness page opens editors the way the
// cell view does and records what they dispatch; the keys are pressed as a user would.
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import type { Browser, Page } from 'playwright-core';
import { launchChromium, openPage, servePages } from '../../../tests/browser.ts';

type Harness = Window['cellEditorHarness'];

// Shifted chords are pressed by their key codes, so the page sees the key value a keyboard
// gives ("I", "*", "%"), not Playwright's unshifted one.

describe('cell editor in Chromium', () => {
  let browser: Browser;
  let pages: Awaited<ReturnType<typeof servePages>>;
  let page: Page;

  // One page for every test (loading it through the dev server is slow); each test starts
  // from a page without editors.
  beforeAll(async () => {
    // The formatter is imported only on demand; pre-bundled up front, its first import does not
    // make the dev server re-bundle its dependencies and reload the page.
    const formatter = ['prettier/standalone', 'prettier/plugins/acorn', 'prettier/plugins/estree'];
    // So are the languages.
    const languages = ['html', 'javascript', 'markdown', 'python', 'sql'].map((name) => `@codemirror/lang-${name}`);
    const include = [...formatter, ...languages];
    [browser, pages] = await Promise.all([launchChromium(), servePages({ optimizeDeps: { include } })]);
    page = await openPage(browser, pages.url('editor/testing/pages/cell-editor.html'));
    // The first load through the dev server bundles the dependencies: slow on a busy machine.
    await page.waitForSelector('body[data-ready]', { timeout: 150_000 });
  }, 180_000);
  afterAll(async () => {
    await browser?.close();
    await pages?.close();
  });
  beforeEach(async () => {
    await harness((h) => h.reset());
  });
  afterEach(() => {
    expect((page as unknown as { uncaughtErrors: Error[] }).uncaughtErrors).toEqual([]);
  });

  const harness = <T>(run: (h: Harness, ...args: unknown[]) => T, ...args: unknown[]): Promise<Awaited<T>> =>
    page.evaluate(
      ([source, list]) => new Function('h', 'args', `return (${source})(h, ...args)`)(window.cellEditorHarness, list),
      [run.toString(), args] as const,
    ) as Promise<Awaited<T>>;
  // Each language loads on first use (a Markdown editor's keys come with it): an open editor
  // is ready once its language is in and the editor has been reconfigured with it.
  const open = async (id: number, mode: string, doc = '', options: object = {}) => {
    await harness((h, ...a) => h.open(...(a as Parameters<Harness['open']>)), id, mode, doc, options);
    // A string: the test runner would rewrite an import() written here for Node.
    await page.evaluate(`import('/editor/code-editor/cell-language.ts')
      .then((m) => m.loadCellLanguages([${JSON.stringify(mode)}]))
      .then(() => new Promise((resolve) => setTimeout(resolve)))`);
  };
  const focus = async (id: number, cursors?: number[]) => {
    await harness((h, i, c) => {
      h.focus(i as number);
      if (c) h.select(i as number, (c as number[]).map((at) => [at, at]));
    }, id, cursors);
  };
  const text = (id: number) => harness((h, i) => h.text(i as number), id);
  const actions = () => harness((h) => h.actions.map((a) => ({ ...a })));
  const clear = () => harness((h) => h.clear());

  it('types text, reporting focus once and dirty once per character, and nothing on blur', async () => {
    await open(1, 'js');
    await page.click('#cell-1 .cm-content');
    await page.keyboard.type('abc');
    await page.click('#outside');
    expect(await text(1)).toBe('abc');
    expect(await actions()).toEqual([
      { type: 'focus', id: 1 },
      { type: 'dirty', id: 1, text: 'a' },
      { type: 'dirty', id: 1, text: 'ab' },
      { type: 'dirty', id: 1, text: 'abc' },
    ]);
  });

  it('leaves a read-only editor untyped and unreported', async () => {
    await open(1, 'js', 'fixed', { readOnly: true });
    await page.click('#cell-1 .cm-content');
    await page.keyboard.type('x');
    expect([await text(1), await actions()]).toEqual(['fixed', []]);
  });

  it('blinks the cursor only while the editor has the focus, showing it again at each key', async () => {
    await open(1, 'js', 'abc');
    await page.click('#cell-1 .cm-content');
    // What the cursor layer shows, every 100 ms for `ms` ms.
    const watch = (ms: number) =>
      page.evaluate(async (span) => {
        const layer = document.querySelector<HTMLElement>('#cell-1 .cm-cursorLayer')!;
        const seen: string[] = [];
        for (let at = 0; at < span; at += 100) {
          seen.push(getComputedStyle(layer).opacity);
          await new Promise((resolve) => setTimeout(resolve, 100));
        }
        return { seen, animation: getComputedStyle(layer).animationDuration };
      }, ms);
    const focused = await watch(1500);
    expect(focused.animation).toBe('0s');
    expect(new Set(focused.seen)).toEqual(new Set(['1', '0']));
    // A key shows the cursor at once, for the first half of a new period.
    await page.keyboard.type('x');
    expect((await watch(300)).seen).toEqual(['1', '1', '1']);
    await page.click('#outside');
    // The editor hears of its blur in a moment (the library's focus timer).
    await new Promise((resolve) => setTimeout(resolve, 50));
    expect(new Set((await watch(1500)).seen)).toEqual(new Set(['1']));
  });

  it('sets spell checking and the placeholder by mode', async () => {
    await open(1, 'md');
    await open(2, 'python');
    const read = () =>
      page.$$eval('.cm-content', (nodes) => nodes.map((n) => [n.getAttribute('spellcheck'), n.parentElement!.querySelector('.cm-placeholder')?.textContent ?? null]));
    expect(await read()).toEqual([
      ['true', 'Write Markdown, then Shift-Enter to run. Esc, Space to ask AI.'],
      ['false', 'Write Python, then Shift-Enter to run. Esc, Space to ask AI.'],
    ]);
    await harness((h) => h.setMode(2, 'html'));
    expect((await read())[1]).toEqual(['true', 'Write HTML, then Shift-Enter to run. Esc, Space to ask AI.']);
  });

  it.each([
    ['md', '# Title', 'strong'],
    ['html', '<!-- note -->', 'comment'],
    ['sql', 'select 1', 'keyword'],
    ['python', 'def f(): pass', 'keyword'],
    ['ts', 'let x: number', 'keyword'],
    ['node', 'return', 'keyword'],
  ])('highlights %s once its language is in', async (mode, doc, kind) => {
    await open(1, mode, doc);
    expect(await page.$$eval(`#cell-1 .tok-${kind}`, (nodes) => nodes.length)).toBeGreaterThan(0);
  });

  describe('Escape', () => {
    it('first simplifies a selection, then leaves the editor for the notebook keys', async () => {
      await open(1, 'js', 'abc def');
      await focus(1);
      await harness((h) => h.select(1, [[0, 3]]));
      await clear();
      await page.keyboard.press('Escape');
      expect([await actions(), await harness((h) => h.hasFocus(1))]).toEqual([[], true]);
      await page.keyboard.press('Escape');
      expect([await actions(), await harness((h) => h.hasFocus(1))]).toEqual([[{ type: 'selectionFocus', id: 1 }], false]);
      // Now the page's own keys act; inside the editor they were left alone.
      await page.keyboard.press('Alt+ArrowDown');
      expect(await harness((h) => h.pageKeys.slice())).toEqual(['moveDown']);
    });

    it('first reduces several cursors to one', async () => {
      await open(1, 'js', 'abc\ndef');
      await focus(1, [1, 5]);
      await clear();
      await page.keyboard.press('Escape');
      expect([await actions(), (await harness((h) => h.selection(1))).length]).toEqual([[], 1]);
      await page.keyboard.press('Escape');
      expect(await actions()).toEqual([{ type: 'selectionFocus', id: 1 }]);
    });

    it('only closes an open completion list', async () => {
      await open(1, 'js', 'const longName = 1;\nlon');
      await focus(1, [23]);
      await page.keyboard.press('Control+Space');
      await page.waitForSelector('.cm-tooltip-autocomplete');
      await clear();
      await page.keyboard.press('Escape');
      await page.waitForSelector('.cm-tooltip-autocomplete', { state: 'detached' });
      expect([await actions(), await harness((h) => h.hasFocus(1))]).toEqual([[], true]);
    });
  });

  it('accepts a completion with Tab, and indents without one', async () => {
    await open(1, 'js', 'const longName = 1;\nlon');
    await focus(1, [23]);
    await page.keyboard.press('Control+Space');
    await page.waitForSelector('.cm-tooltip-autocomplete');
    // A completion list ignores accepting keys for its first 75 ms.
    await page.waitForTimeout(200);
    await page.keyboard.press('Tab');
    expect(await text(1)).toBe('const longName = 1;\nlongName');
    await page.keyboard.press('Tab');
    expect(await text(1)).toBe('const longName = 1;\n  longName');
  });

  it('keeps notebook keys away from the page while an editor has them', async () => {
    await open(1, 'js', 'one\ntwo');
    await focus(1, [0]);
    // Inside the editor Alt-ArrowDown moves the line (not the cell) and Enter breaks it.
    await page.keyboard.press('Alt+ArrowDown');
    await page.keyboard.press('Enter');
    expect([await text(1), await harness((h) => h.pageKeys.slice())]).toEqual(['two\n\none', []]);
  });

  it.each([
    ['Ctrl-Alt-d at the end merges down', 'one two', 7, 'Control+Alt+d', 'one two', [{ type: 'mergeDown', id: 1, text: 'one two' }]],
    ['Ctrl-Alt-d elsewhere deletes the next word', 'one two', 3, 'Control+Alt+d', 'one', [{ type: 'dirty', id: 1, text: 'one' }]],
    ['Alt-Backspace at the start merges up', 'one', 0, 'Alt+Backspace', 'one', [{ type: 'mergeUp', id: 1, text: 'one' }]],
    ['Shift-Enter commits', 'one', 1, 'Shift+Enter', 'one', [{ type: 'commit', id: 1, text: 'one' }]],
    ['Alt-Enter splits', 'onetwo', 3, 'Alt+Enter', 'onetwo', [{ type: 'splitDown', id: 1, text: 'onetwo' }]],
    ['Mod-Enter inserts after', 'one', 1, 'Control+Enter', 'one', [{ type: 'insertAfter', id: 1, mode: 'ts' }]],
    ['Shift-Alt-Mod-Enter inserts Markdown before', 'one', 1, 'Control+Alt+Shift+Enter', 'one', [{ type: 'insertBefore', id: 1, mode: 'md' }]],
    ['Mod-. pins', 'one', 1, 'Control+.', 'one', [{ type: 'pin', id: 1 }]],
    ['Mod-, hides', 'one', 1, 'Control+,', 'one', [{ type: 'hide', id: 1 }]],
    ['Alt-Tab focuses down', 'one', 1, 'Alt+Tab', 'one', [{ type: 'focusDown', id: 1 }]],
    ['Ctrl-Shift-ArrowUp moves the cell up', 'one', 1, 'Control+Shift+ArrowUp', 'one', [{ type: 'moveUp', id: 1 }]],
    ['Ctrl-Alt-k is swallowed', 'one', 1, 'Control+Alt+k', 'one', []],
    ['Mod-Shift-u does nothing without a file picker', 'one', 1, 'Control+Shift+KeyU', 'one', []],
  ])('%s', async (_name, doc, at, keys, after, expected) => {
    await open(1, 'js', doc);
    await focus(1, [at]);
    await clear();
    await page.keyboard.press(keys);
    expect([await text(1), await actions()]).toEqual([after, expected]);
  });

  it.each(['Control+Enter', 'Alt+Enter', 'Shift+Alt+Enter', 'Control+Shift+Enter', 'Control+Alt+Enter', 'Control+Alt+Shift+Enter'])(
    '%s in a white-space cell clears and commits it, inserting nothing',
    async (keys) => {
      await open(1, 'ts', '  \n ');
      await focus(1, [1]);
      await clear();
      await page.keyboard.press(keys);
      expect([await text(1), await actions()]).toEqual(['', [{ type: 'dirty', id: 1, text: '' }, { type: 'commit', id: 1, text: '' }]]);
    },
  );

  it('steps the mode of an empty cell with the arrows, and not of a cell with a space', async () => {
    await open(1, 'ts');
    await open(2, 'ts', ' ');
    await focus(1);
    await page.keyboard.press('ArrowDown');
    await page.keyboard.press('ArrowUp');
    await focus(2, [1]);
    await page.keyboard.press('ArrowDown');
    expect((await actions()).filter((a) => a.type === 'mode')).toEqual([
      { type: 'mode', id: 1, mode: 'md', text: '' },
      // The harness does not apply actions, so the cell is still "ts": the first of the cycle.
    ]);
  });

  describe('Markdown keys', () => {
    it.each([
      ['Control+b', 'a **word** b'],
      ['Control+i', 'a _word_ b'],
      ['Control+k', 'a [word](word) b'],
      ['Control+Shift+KeyC', 'a `word` b'],
      ['Alt+Shift+Digit5', 'a ~~word~~ b'],
    ])('%s in a Markdown cell', async (keys, after) => {
      await open(1, 'md', 'a word b');
      await focus(1);
      await harness((h) => h.select(1, [[2, 6]]));
      await page.keyboard.press(keys);
      expect(await text(1)).toBe(after);
    });

    it('leave other cells to the default keys: Mod-i selects the parent node, Ctrl-k kills', async () => {
      await open(1, 'js', 'f(abc, d)');
      await focus(1, [3]);
      await page.keyboard.press('Control+i');
      expect(await harness((h) => h.selection(1))).not.toEqual([[3, 3]]);
      expect(await text(1)).toBe('f(abc, d)');
      await focus(1, [3]);
      await page.keyboard.press('Control+k');
      expect([await text(1), await harness((h) => h.killBuffer())]).toEqual(['f(a', ['bc, d)']]);
    });

    it('heading and list keys, and Enter continuing a list', async () => {
      await open(1, 'md', 'title\nitem');
      await focus(1, [0]);
      await page.keyboard.press('Control+Alt+2');
      await focus(1, [11]);
      await page.keyboard.press('Control+Shift+Digit8');
      await page.keyboard.press('End');
      await page.keyboard.press('Enter');
      await page.keyboard.type('next');
      expect(await text(1)).toBe('## title\n- item\n- next');
    });
  });

  it('kills in one cell and yanks into another with Ctrl-y, which redoes only while nothing was killed', async () => {
    await open(1, 'js', 'keep this');
    await open(2, 'js', 'x');
    await focus(2, [1]);
    await page.keyboard.type('y');
    await page.keyboard.press('Control+z');
    await page.keyboard.press('Control+y');
    expect(await text(2)).toBe('xy');
    await focus(1, [4]);
    await page.keyboard.press('Control+k');
    await focus(2, [2]);
    await page.keyboard.press('Control+y');
    expect([await text(1), await text(2), await harness((h) => h.killBuffer())]).toEqual(['keep', 'xy this', [' this']]);
    await focus(1, [4]);
    await page.keyboard.press('Control+z');
    await page.keyboard.press('Control+Shift+z');
    expect(await text(1)).toBe('keep');
  });

  it('formats a JavaScript cell, loading the formatter only then', async () => {
    await open(1, 'js', 'let a=1');
    await focus(1, [7]);
    const loaded = () => page.evaluate(() => performance.getEntriesByType('resource').some((e) => /prettier/.test(e.name)));
    expect(await loaded()).toBe(false);
    await page.keyboard.press('Control+Shift+KeyI');
    await expect.poll(() => text(1), { timeout: 20_000 }).toBe('let a = 1;');
    expect(await loaded()).toBe(true);
    expect(await harness((h) => h.selection(1))).toEqual([[9, 9]]);
  });
});
