// The notebook reader of pages, which parses with the browser's own HTML parser, against the
// reader outside a browser (parse5): in Chromium and in WebKitGTK, the engine of the
// program's windows, every text must give the same notebook, and the page loads no parse5.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { resolve } from 'node:path';
import type { Browser, Page } from 'playwright-core';
import { launchChromium, openPage, servePages } from '../../tests/browser.ts';
import { WebKitSession, webkitAvailable } from '../../resources/worker/testing/webkit.ts';
import { readNotebookFile } from './file-format.ts';
import { readerTexts, tooDeepText } from './testing/reader-texts.ts';

const texts = readerTexts();
/** What the reader outside a browser gives, as it comes back from a page. */
const expected = Object.fromEntries(texts.map(([name, text]) => [name, JSON.parse(JSON.stringify(readNotebookFile(text)))]));

type Reader = typeof readNotebookFile;
// Run in the page, where the test page put its reader on `window`.
const readAll = (texts: [string, string][]) =>
  Object.fromEntries(texts.map(([name, text]) => [name, JSON.parse(JSON.stringify((window as unknown as { readNotebookFile: Reader }).readNotebookFile(text)))]));
const readTooDeep = (text: string) => (window as unknown as { readNotebookFile: Reader }).readNotebookFile(text).holdsNotebook;
const parse5Loaded = () => performance.getEntriesByType('resource').some((entry) => /parse5/.test(entry.name));
/** A WebDriver script that calls `run` with the script's first argument. */
const script = (run: (arg: never) => unknown) => `return (${run.toString()})(arguments[0]);`;

describe('the notebook reader in pages', { timeout: 240_000 }, () => {
  let pages: Awaited<ReturnType<typeof servePages>>;
  beforeAll(async () => {
    pages = await servePages({ root: resolve(import.meta.dirname, 'testing'), optimizeDeps: { entries: ['reader-page.html'] } });
  }, 120_000);
  afterAll(async () => {
    await pages?.close();
  });

  describe('in Chromium', () => {
    let browser: Browser;
    let page: Page;
    beforeAll(async () => {
      browser = await launchChromium();
      page = await openPage(browser, pages.url('reader-page.html'));
      await page.waitForFunction(() => (window as { readerReady?: boolean }).readerReady === true, undefined, { timeout: 120_000 });
    }, 180_000);
    afterAll(async () => {
      await browser?.close();
    });

    it('reads every text as parse5 does', async () => {
      expect(await page.evaluate(readAll, texts)).toEqual(expected);
    });

    it('reads a notebook deeper than it nests as other HTML, as parse5 does', async () => {
      expect(readNotebookFile(tooDeepText).holdsNotebook).toBe(false);
      expect(await page.evaluate(readTooDeep, tooDeepText)).toBe(false);
    });

    it('loads no parse5', async () => {
      expect(await page.evaluate(parse5Loaded)).toBe(false);
    });
  });

  describe.skipIf(!webkitAvailable)('in WebKitGTK', () => {
    let webkit: WebKitSession;
    beforeAll(async () => {
      webkit = await WebKitSession.start();
      await webkit.navigate(pages.url('reader-page.html'));
      await webkit.waitFor('return window.readerReady === true', 120_000);
    }, 180_000);
    afterAll(async () => {
      await webkit?.close();
    });

    it('reads every text as parse5 does', async () => {
      expect(await webkit.run(script(readAll), texts)).toEqual(expected);
    });

    it('reads a notebook deeper than it nests as other HTML, as parse5 does', async () => {
      expect(await webkit.run(script(readTooDeep), tooDeepText)).toBe(false);
    });

    it('loads no parse5', async () => {
      expect(await webkit.run(script(parse5Loaded))).toBe(false);
    });
  });
});
