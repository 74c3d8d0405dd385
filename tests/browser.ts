// Helpers for tests that load pages in Debian's Chromium (never a downloaded browser).
import { chromium, type Browser, type Page } from 'playwright-core';
import { createServer, type InlineConfig, type ViteDevServer } from 'vite';
import { pagesConfig } from '../vite.config.ts';
import { loadSettings } from '../scripts/lib/settings.ts';

export const chromiumPath = '/usr/bin/chromium';

/** Starts headless Chromium with the flags this machine's closed network needs. */
export function launchChromium(): Promise<Browser> {
  return chromium.launch({
    executablePath: chromiumPath,
    headless: true,
    args: [
      '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync',
    ],
  });
}

/**
 * Serves frontend/ (both pages and any fixture page below it) from a Vite dev server
 * on a free loopback port; `url(path)` gives the address of a page.
 */
export async function servePages(extra: InlineConfig = {}): Promise<{ url: (path: string) => string; close: () => Promise<void>; server: ViteDevServer }> {
  const base = pagesConfig(loadSettings(), false);
  const server = await createServer({
    ...base,
    ...extra,
    // Scan every page below the root (test pages too) before serving, so the dependency
    // optimiser never finds a new dependency mid-test and reloads the page under the test.
    optimizeDeps: { entries: ['**/*.html', '!**/node_modules/**'], ...extra.optimizeDeps },
    logLevel: 'error',
    server: { host: '127.0.0.1', port: 0, strictPort: false, hmr: false },
  });
  await server.listen();
  const address = server.httpServer!.address();
  const port = typeof address === 'object' && address ? address.port : 0;
  return {
    server,
    url: (path: string) => `http://127.0.0.1:${port}/${path.replace(/^\//, '')}`,
    close: () => server.close(),
  };
}

/** Opens a page; its uncaught errors collect in `uncaughtErrors`, for the test to check. */
export async function openPage(browser: Browser, url: string): Promise<Page> {
  const page = await browser.newPage();
  const errors: Error[] = [];
  page.on('pageerror', (e) => errors.push(e));
  await page.goto(url);
  (page as Page & { uncaughtErrors: Error[] }).uncaughtErrors = errors;
  return page;
}
