// Opens the runtime-frame harness page: it loads the whole editor, which on a busy
// machine takes longer than a page's default wait, and its frame may load later still.
import type { Browser, Page } from 'playwright-core';

/**
 * The harness page once its store exists; `uncaughtErrors` collects its uncaught errors,
 * `requestedUrls` the address of every request it made. `prepare` sees the page before it loads.
 */
export async function openHarness(browser: Browser, url: string, prepare?: (page: Page) => Promise<void>): Promise<Page> {
  const page = await browser.newPage();
  await prepare?.(page);
  const errors: Error[] = [];
  const requested: string[] = [];
  page.on('pageerror', (e) => errors.push(e));
  page.on('request', (request) => requested.push(request.url()));
  Object.assign(page, { uncaughtErrors: errors, requestedUrls: requested });
  await page.goto(url, { waitUntil: 'commit', timeout: 120_000 });
  await page.waitForFunction(() => window.harness?.notebook != null, undefined, { timeout: 120_000 });
  return page;
}
