// The page layout in Chromium: the room the assistant panel takes, and what a read-only
// notebook leaves out. The harness page holds the real store, layout and frame.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { createServer, type Server } from 'node:http';
import type { Browser } from 'playwright-core';
import { launchChromium, servePages } from '../../../tests/browser.ts';
import { openHarness } from '../../testing/open-harness.ts';
import { startHarness, type Harness } from '../../../resources/worker/testing/harness.ts';

// Every test loads the whole editor page; on a busy machine that alone can take most of a minute.
describe('notebook layout in Chromium', { timeout: 240_000 }, () => {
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
    await warm.goto(pages.url(`testing/pages/runtime-frame.html?origin=${encodeURIComponent(origin)}`), { waitUntil: 'commit', timeout: 120_000 });
    await warm.waitForFunction(() => window.harness?.notebook != null, undefined, { timeout: 120_000 }).catch(() => {});
    await warm.close();
  }, 300_000);
  afterAll(async () => {
    await browser?.close();
    await pages?.close();
    runtime?.closeAllConnections();
    await new Promise((r) => runtime?.close(r));
  });

  const width = 1280;
  const panel = 24 * 16;

  // The frame is the editor's own, or the one the page started before the editor rendered
  // (outside the editor's elements, so it takes the sidebars' room from its own style).
  it.each([
    [false, false, false],
    [true, false, false],
    [false, true, false],
    [true, true, false],
    [false, false, true],
    [true, false, true],
  ])('assistant panel open: %s, read-only: %s, frame started before the editor: %s', async (aiOpen, readOnly, started) => {
    const query = `${aiOpen ? '&aiOpen' : ''}${readOnly ? '&readOnly' : ''}${started ? '&startedFrame' : ''}`;
    const page = await openHarness(browser, pages.url(`testing/pages/runtime-frame.html?origin=${encodeURIComponent(origin)}${query}`));
    await page.setViewportSize({ width, height: 800 });
    await page.waitForSelector('iframe.ready', { timeout: 60_000 });
    // The cells follow the runtime page's first outputs, or the wait for them.
    await page.waitForSelector('[data-cell-id]', { timeout: 60_000 });
    const layout = await page.evaluate(() => {
      const right = (el: Element | null | undefined) => (el ? Math.round(el.getBoundingClientRect().right) : null);
      const toolbar = document.querySelector('[title^="Ask Quorvalent"]')?.closest('.fixed');
      return {
        main: right(document.querySelector('main')),
        frame: right(document.querySelector('iframe')),
        toolbar: right(toolbar),
        insertButtons: document.querySelectorAll('button[title^="Click to insert JavaScript"]').length,
        tail: document.querySelectorAll('main > div > button').length,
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
      // At most 64rem wide and centred in what the panel leaves.
      main: aiOpen ? edge : (width + 1024) / 2,
      frame: edge,
      toolbar: readOnly ? null : edge,
      insertButtons: readOnly ? 0 : 3,
      tail: readOnly ? 0 : 1,
      panel: aiOpen ? 1 : 0,
      frameBox: { top: -16, left: 0 },
    });
    expect((page as unknown as { uncaughtErrors: Error[] }).uncaughtErrors).toEqual([]);
    await page.close();
  });

  describe('with the runtime page', () => {
    let harness: Harness;
    beforeAll(async () => {
      harness = await startHarness();
    }, 300_000);
    afterAll(async () => {
      await harness?.close();
    });

    // Big notebooks: the column draws the cells near the window from the first commit and
    // the runtime page takes the cells a slice at a time, so frames keep coming while the
    // notebook opens and a cell takes typing at once. The bounds leave room for a busy
    // machine and the development build of React these pages run with; drawing every
    // cell's box, as a column without windowing does, takes minutes at these sizes.
    it.each([
      [10_000, 10_000, 2_500],
      [50_000, 10_000, 2_500],
    ])('opens a %i-cell notebook answering all along, with a cell typable at once', async (count, typableBound, gapBound) => {
      const page = await browser.newPage({ viewport: { width, height: 900 } });
      const errors: Error[] = [];
      page.on('pageerror', (e) => errors.push(e));
      await page.addInitScript((count) => {
        const w = window as unknown as { harnessCells: unknown; longestFrameGap: number };
        // Mixed modes, one cell in five pinned (a code editor shown), as the notebooks users keep.
        w.harnessCells = Array.from({ length: count }, (_, index) =>
          index % 5 === 0 ? { id: index + 1, mode: 'js', pinned: true, value: `value${index} = ${index}` } : { id: index + 1, mode: 'md', value: `cell ${index + 1}` },
        );
        // The longest time between two frames once the first cell is on the page.
        w.longestFrameGap = 0;
        let last = 0;
        const tick = (now: number) => {
          if (document.querySelector('[data-cell-id]')) {
            if (last) w.longestFrameGap = Math.max(w.longestFrameGap, now - last);
            last = now;
          }
          requestAnimationFrame(tick);
        };
        requestAnimationFrame(tick);
      }, count);
      await page.goto(pages.url(`testing/pages/runtime-frame.html?origin=${encodeURIComponent(harness.origin)}&path=index.html`), { waitUntil: 'commit', timeout: 120_000 });
      await page.waitForSelector('[data-cell-id="1"] .cm-content', { timeout: 120_000 });
      const opened = Date.now();
      await page.evaluate(() => window.harness.send({ type: 'focus', id: 1 }));
      await page.waitForSelector('[data-cell-id="1"] .cm-focused', { timeout: 60_000 });
      await page.keyboard.type('!');
      await page.waitForFunction(() => window.harness.notebook!.cells[0].dirty, undefined, { timeout: 60_000 });
      const typable = Date.now() - opened;
      // Every cell reached the runtime page once the last one's output height came back.
      await page.waitForFunction(() => window.harness.notebook!.cells.at(-1)!.workerHeight !== undefined, undefined, { timeout: 600_000, polling: 500 });
      const loaded = Date.now() - opened;
      const gap = await page.evaluate(() => (window as unknown as { longestFrameGap: number }).longestFrameGap);
      const drawn = await page.evaluate(() => document.querySelectorAll('[data-cell-id]').length);
      console.log(`${count} cells: typable after ${typable} ms, all at the runtime page after ${loaded} ms, longest frame gap ${Math.round(gap)} ms, ${drawn} boxes drawn`);
      expect(typable).toBeLessThan(typableBound);
      expect(gap).toBeLessThan(gapBound);
      expect(drawn).toBeLessThan(200);
      expect(errors).toEqual([]);
      await page.close();
    }, 900_000);

    // Outputs of different heights, a pinned editor among them, so every box differs.
    const cells = [
      { id: 1, mode: 'md', value: '# Title\n\nSome text' },
      { id: 2, mode: 'js', value: 'html`<div style="height:140px;background:#ddd">tall</div>`' },
      { id: 3, mode: 'md', value: 'one line' },
    ];

    it.each([false, true])('draws each output at its cell box (assistant panel open: %s)', async (aiOpen) => {
      const query = `origin=${encodeURIComponent(harness.origin)}&path=index.html&cells=${encodeURIComponent(JSON.stringify(cells))}${aiOpen ? '&aiOpen' : ''}`;
      const page = await openHarness(browser, pages.url(`testing/pages/runtime-frame.html?${query}`));
      await page.setViewportSize({ width, height: 900 });
      await page.waitForSelector('iframe.ready', { timeout: 60_000 });
      const frame = () => page.frames().find((f) => f.url().startsWith(harness.origin))!;
      const measure = async () => {
        const offset = await page.evaluate(() => document.querySelector('iframe')!.getBoundingClientRect().top);
        const boxes = await page.evaluate(() => [...document.querySelectorAll('[data-cell-id]')].map((el) => Math.round(el.getBoundingClientRect().top)));
        const outputs = await frame().evaluate(() => [...document.querySelectorAll('.qv-output')].map((el) => el.getBoundingClientRect().top));
        const heights = await page.evaluate(() => window.harness.notebook!.cells.map((c) => c.workerHeight ?? 0));
        return { boxes, outputs: outputs.map((top) => Math.round(top + offset)), heights };
      };
      // Heights travel both ways before the page settles.
      const deadline = Date.now() + 20_000;
      let last = await measure();
      while (!(last.heights.every((h) => h > 1) && last.boxes.length === 3 && last.outputs.length === 3 && last.boxes.every((top, i) => Math.abs(top - last.outputs[i]) <= 1))) {
        if (Date.now() > deadline) break;
        await new Promise((r) => setTimeout(r, 100));
        last = await measure();
      }
      expect(last.outputs.length).toBe(3);
      last.boxes.forEach((top, i) => expect(Math.abs(top - last.outputs[i]), JSON.stringify(last)).toBeLessThanOrEqual(1));
      expect(new Set(last.heights).size).toBe(3);
      expect((page as unknown as { uncaughtErrors: Error[] }).uncaughtErrors).toEqual([]);
      await page.close();
    });

    it('draws each output at its cell box after scrolling a long notebook, with the cells between not drawn', async () => {
      // Outputs and editors of many heights: Markdown of one to four lines, one cell in three pinned.
      const long = Array.from({ length: 300 }, (_, index) => ({
        id: index + 1,
        mode: index % 3 === 0 ? 'js' : 'md',
        pinned: index % 3 === 0,
        value: index % 3 === 0 ? `${index} + 1` : Array.from({ length: 1 + (index % 4) }, (_, line) => `line ${line} of cell ${index + 1}\n`).join('\n'),
      }));
      const page = await browser.newPage({ viewport: { width, height: 900 } });
      await page.addInitScript((cells) => Object.assign(window, { harnessCells: cells }), long);
      await page.goto(pages.url(`testing/pages/runtime-frame.html?origin=${encodeURIComponent(harness.origin)}&path=index.html`), { waitUntil: 'commit', timeout: 120_000 });
      await page.waitForFunction(() => window.harness?.notebook?.cells.at(-1)?.workerHeight !== undefined, undefined, { timeout: 120_000 });
      await page.waitForSelector('[data-cell-id]', { timeout: 60_000 });
      const frame = () => page.frames().find((f) => f.url().startsWith(harness.origin))!;
      const misplaced = async () => {
        const offset = await page.evaluate(() => document.querySelector('iframe')!.getBoundingClientRect().top);
        const boxes = await page.evaluate(() => [...document.querySelectorAll<HTMLElement>('[data-cell-id]')].map((el) => [el.dataset.cellId, Math.round(el.getBoundingClientRect().top)] as const));
        const outputs = new Map(await frame().evaluate(() => [...document.querySelectorAll<HTMLElement>('.qv-output')].map((el) => [el.dataset.id, el.getBoundingClientRect().top] as const)));
        return { drawn: boxes.length, wrong: boxes.filter(([id, top]) => Math.abs(Math.round(outputs.get(id)! + offset) - top) > 1) };
      };
      for (const where of [0.5, 1, 0.25]) {
        await page.evaluate((f) => window.scrollTo(0, f * (document.documentElement.scrollHeight - innerHeight)), where);
        // Editors built on the way report their heights, which travel to the runtime page and back.
        await expect.poll(async () => (await misplaced()).wrong, { timeout: 20_000 }).toEqual([]);
        const { drawn } = await misplaced();
        expect(drawn).toBeGreaterThan(5);
        expect(drawn).toBeLessThan(150);
      }
      await page.close();
    });
  });
});
