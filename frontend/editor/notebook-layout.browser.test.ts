// The page layout in Chromium: the room the assistant panel takes, and what a read-only
// notebook leaves out. The harness page holds the real store, layout and frame.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { createServer, type Server } from 'node:http';
import type { Browser } from 'playwright-core';
import { launchChromium, openPage, servePages } from '../../tests/browser.ts';

describe('notebook layout in Chromium', () => {
  let browser: Browser;
  let pages: Awaited<ReturnType<typeof servePages>>;
  let runtime: Server;
  let origin: string;

  beforeAll(async () => {
    runtime = createServer((_req, res) => {
      res.writeHead(200, { 'Content-Type': 'text/html' });
      res.end('<!doctype html><script>parent.postMessage({ type: "hello" }, "*")</script>');
    });
    await new Promise<void>((r) => runtime.listen(0, '127.0.0.1', r));
    const address = runtime.address();
    origin = `http://127.0.0.1:${typeof address === 'object' && address ? address.port : 0}`;
    [browser, pages] = await Promise.all([launchChromium(), servePages()]);
    // The first load makes the dev server bundle the page's dependencies; warm it up.
    const warm = await browser.newPage();
    await warm.goto(pages.url(`editor/test-pages/runtime-frame.html?origin=${encodeURIComponent(origin)}`));
    await warm.waitForFunction(() => window.harness?.notebook != null, undefined, { timeout: 60_000 }).catch(() => {});
    await warm.close();
  });
  afterAll(async () => {
    await browser?.close();
    await pages?.close();
    runtime?.closeAllConnections();
    await new Promise((r) => runtime?.close(r));
  });

  const width = 1280;
  const panel = 24 * 16;

  it.each([
    [false, false],
    [true, false],
    [false, true],
    [true, true],
  ])('assistant panel open: %s, read-only: %s', async (aiOpen, readOnly) => {
    const page = await openPage(browser, pages.url(`editor/test-pages/runtime-frame.html?origin=${encodeURIComponent(origin)}${aiOpen ? '&aiOpen' : ''}${readOnly ? '&readOnly' : ''}`));
    await page.setViewportSize({ width, height: 800 });
    await page.waitForFunction(() => window.harness?.notebook != null);
    await page.waitForSelector('iframe.ready');
    const layout = await page.evaluate(() => {
      const right = (el: Element | null | undefined) => (el ? Math.round(el.getBoundingClientRect().right) : null);
      const toolbar = document.querySelector('[title^="Ask Quorvalent"]')?.closest('.fixed');
      return {
        main: right(document.querySelector('main')?.parentElement),
        frame: right(document.querySelector('iframe')),
        toolbar: right(toolbar),
        insertButtons: document.querySelectorAll('[data-slot="insert-button"]').length,
        tail: document.querySelectorAll('[data-slot="notebook-tail"]').length,
        panel: document.querySelectorAll('[data-slot="agent-panel"]').length,
        frameBox: (() => {
          const r = document.querySelector('iframe')!.getBoundingClientRect();
          const root = document.getElementById('root')!.getBoundingClientRect();
          return { top: Math.round(r.top - root.top), left: Math.round(r.left) };
        })(),
      };
    });
    const edge = aiOpen ? width - panel : width;
    expect(layout).toEqual({
      main: edge,
      frame: edge,
      toolbar: readOnly ? null : edge,
      insertButtons: readOnly ? 0 : 3,
      tail: readOnly ? 0 : 1,
      panel: aiOpen ? 1 : 0,
      frameBox: { top: -16, left: 0 },
    });
    expect((page as unknown as { pageErrors: Error[] }).pageErrors).toEqual([]);
    await page.close();
  });
});
