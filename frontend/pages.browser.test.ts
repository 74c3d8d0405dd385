import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Browser } from 'playwright-core';
import { launchChromium, openPage, servePages } from '../tests/browser.ts';

// Both pages in a plain browser, with no shell behind them: they load their scripts and
// the shared style sheet with its fonts, and fail only where they need the shell.
describe('pages in Chromium', () => {
  let browser: Browser;
  let pages: Awaited<ReturnType<typeof servePages>>;
  beforeAll(async () => {
    [browser, pages] = await Promise.all([launchChromium(), servePages()]);
  });
  afterAll(async () => {
    await browser?.close();
    await pages?.close();
  });

  it.each([
    // The editor page shows nothing when its start calls fail, so no new notebook can be saved over a file.
    ['app.html', false],
    // The sign-in page's start request fails loudly, by design.
    ['signin.html', true],
  ])('%s loads its script and the shared style sheet', async (path, renders) => {
    const page = await openPage(browser, pages.url(path));
    await page.waitForLoadState('load');
    if (renders) await page.waitForSelector('#root > *');
    const errors = () => (page as unknown as { uncaughtErrors: Error[] }).uncaughtErrors.map((e) => e.message);
    if (renders) await expect.poll(errors).toEqual(['the shell bridge is not available in this page']);
    else expect(errors().filter((m) => !m.includes('the shell bridge is not available'))).toEqual([]);
    const font = await page.evaluate(async () => {
      await document.fonts.ready;
      return getComputedStyle(document.body).fontFamily;
    });
    expect(font).toContain('Inter');
    await page.close();
  }, 120_000);

  // What the editor page's start waits for: none of the libraries it loads only on first use.
  it('starts the editor page without the compiler, parse5 and the slug library', async () => {
    const page = await browser.newPage();
    const requested: string[] = [];
    page.on('request', (request) => requested.push(request.url()));
    // The module scripts have run by the load event; the start calls then fail at once.
    await page.goto(pages.url('app.html'), { waitUntil: 'load', timeout: 120_000 });
    expect(requested.filter((url) => url.includes('/main.tsx'))).not.toEqual([]);
    expect(requested.filter((url) => /\/node_modules\/.*(typescript|parse5|slugify|transliterate)/.test(url))).toEqual([]);
    expect(requested.filter((url) => url.includes('/node_modules/'))).not.toEqual([]);
    await page.close();
  }, 120_000);
});
