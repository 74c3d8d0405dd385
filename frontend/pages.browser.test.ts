import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Browser } from 'playwright-core';
import { launchChromium, openPage, servePages } from '../tests/browser.ts';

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
    ['app.html', []],
    // With no shell behind it (a plain browser) the sign-in page's start request fails, loudly by design.
    ['signin.html', ['the shell bridge is not available in this page']],
  ])('%s renders without other page errors', async (path, expected) => {
    const page = await openPage(browser, pages.url(path));
    await page.waitForSelector('#root > *');
    await expect.poll(() => (page as unknown as { pageErrors: Error[] }).pageErrors.map((e) => e.message)).toEqual(expected);
    const font = await page.evaluate(() => getComputedStyle(document.querySelector('main')!).fontFamily);
    expect(font).toContain('Inter');
    await page.close();
  });
});
