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

  it.each(['app.html', 'signin.html'])('%s renders without page errors', async (path) => {
    const page = await openPage(browser, pages.url(path));
    await page.waitForSelector('#root > *');
    expect((page as unknown as { pageErrors: Error[] }).pageErrors).toEqual([]);
    const font = await page.evaluate(() => getComputedStyle(document.querySelector('main')!).fontFamily);
    expect(font).toContain('Inter');
    await page.close();
  });
});
