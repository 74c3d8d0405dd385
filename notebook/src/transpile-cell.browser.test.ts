// The transpiler inside a real browser page, as the editor page runs it: the TypeScript
// compiler loads there, and what it makes runs in the page (the bodies of every mode run
// in WebKitGTK in transpile-cell-webkit.browser.test.ts).
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { resolve } from 'node:path';
import type { Browser, Page } from 'playwright-core';
import { launchChromium, openPage, servePages } from '../../tests/browser.ts';
import type { transpileCell as TranspileCell } from './transpile-cell.ts';

declare global {
  interface Window {
    transpileCell: typeof TranspileCell;
    transpilerReady?: boolean;
  }
}

describe('transpiled cells in Chromium', () => {
  let browser: Browser;
  let pages: Awaited<ReturnType<typeof servePages>>;
  let page: Page;
  beforeAll(async () => {
    [browser, pages] = await Promise.all([
      launchChromium(),
      servePages({
        root: resolve(import.meta.dirname, 'testing'),
        // Found at start, so that no late discovery of a dependency reloads the page mid-test.
        optimizeDeps: { entries: ['transpile-page.html'] },
      }),
    ]);
    page = await openPage(browser, pages.url('transpile-page.html'));
    await page.waitForFunction(() => window.transpilerReady === true, undefined, { timeout: 120_000 });
  });
  afterAll(async () => {
    await browser?.close();
    await pages?.close();
  });

  it('runs a cell that imports a local module against the page', async () => {
    const result = await page.evaluate(async () => {
      const cell = window.transpileCell("import x, {answer} from './answer-module.js';\nconst twice = answer * 2;", 'js', { resolveLocalImports: true });
      const body = (0, eval)(`(${cell.body}\n)`);
      const dynamic = (0, eval)(`(${window.transpileCell("import('./answer-module.js')", 'js', { resolveLocalImports: true }).body}\n)`);
      return { outputs: await body(), answer: (await dynamic()).answer };
    });
    expect(result).toEqual({ outputs: { x: 'the default', answer: 42, twice: 84 }, answer: 42 });
  });

  it('compiles TypeScript in the page', async () => {
    const result = await page.evaluate(() => {
      const cell = window.transpileCell('enum E { A, B }\nconst b: E = E.B;', 'ts', { resolveLocalImports: true });
      let error = '';
      try {
        window.transpileCell('let n: = 1', 'ts');
      } catch (e) {
        error = `${(e as Error).name}: ${(e as Error).message}`;
      }
      return { outputs: (0, eval)(`(${cell.body}\n)`)(), error };
    });
    expect(result).toEqual({ outputs: { E: { 0: 'A', 1: 'B', A: 0, B: 1 }, b: 1 }, error: 'SyntaxError: Type expected. (1:7)' });
  });

  it('raised no error in the page', () => {
    expect((page as Page & { uncaughtErrors: Error[] }).uncaughtErrors).toEqual([]);
  });
});
