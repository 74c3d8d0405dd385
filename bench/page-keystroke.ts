// The editor page alone in Chromium (through the Vite test server, the real store, layout,
// toolbar, assistant panel and code editors over a runtime page that only says hello), at
// 10 and 1,000 cells (mixed modes, every fifth pinned, the rest "ran and shows nothing" so
// each has an editor to show). Per size it prints the medians of:
//   open     navigation → every cell box in the page and the first code editor drawn
//   key      keydown in a focused editor → the frame after it (script, style, layout, paint)
//   script   keydown → the next animation frame starts (the script work of the key)
//   hover    pointer from one cell to the next → the frame after it
//   idle     main-thread busy share over 3 s with a focused editor (cursor blinking)
// and the 1,000-cell figure against the 10-cell one. Chromium only; the real program's
// figures are the other benchmarks'.
// Run: node bench/page-keystroke.ts [runs per load] [loads]
import { createServer } from 'node:http';
import type { Page } from 'playwright-core';
import { launchChromium, servePages } from '../tests/browser.ts';

const runs = Number(process.argv[2] ?? 9);
// Each load of the page gives `runs` keys and hovers and one idle figure.
const loads = Number(process.argv[3] ?? 3);
const sizes = [10, 1_000];
const modes = ['js', 'md', 'sql', 'python', 'html', 'ts'];

function cells(count: number) {
  return Array.from({ length: count }, (_, index) => {
    const mode = modes[index % modes.length];
    const value = mode === 'md' ? `## Part ${index}\nSome text of part ${index}.` : mode === 'sql' ? `select ${index} as n` : `const v${index} = ${index};\nv${index} * 2`;
    return { id: index + 1, mode, value, pinned: index % 5 === 0, workerState: 1 };
  });
}

const runtime = createServer((_req, res) => {
  res.writeHead(200, { 'Content-Type': 'text/html' });
  res.end('<!doctype html><script>parent.postMessage({ type: "hello" }, "*")</script>');
});
await new Promise<void>((r) => runtime.listen(0, '127.0.0.1', r));
const address = runtime.address();
const origin = `http://127.0.0.1:${typeof address === 'object' && address ? address.port : 0}`;
const [browser, pages] = await Promise.all([launchChromium(), servePages()]);

const median = (values: number[]) => values.toSorted((a, b) => a - b)[Math.floor(values.length / 2)];

// In the page: the time from an input event of `type` to the start of the next frame and to just after it.
async function armFrameTimer(page: Page, type: string): Promise<void> {
  await page.evaluate((type) => {
    const w = window as unknown as { frameTimes: Promise<[number, number]> };
    w.frameTimes = new Promise((resolve) => {
      window.addEventListener(
        type,
        (event) => {
          const start = event.timeStamp;
          requestAnimationFrame(() => {
            const script = performance.now() - start;
            setTimeout(() => resolve([script, performance.now() - start]), 0);
          });
        },
        { capture: true, once: true },
      );
    });
  }, type);
}

const frameTimes = (page: Page) => page.evaluate(() => (window as unknown as { frameTimes: Promise<[number, number]> }).frameTimes);

async function measure(count: number) {
  const url = pages.url(`testing/pages/runtime-frame.html?origin=${encodeURIComponent(origin)}`);
  const open: number[] = [];
  const key: number[] = [];
  const script: number[] = [];
  const hover: number[] = [];
  let idle = 0;
  for (let load = 0; load < loads; load++) {
    const page = await browser.newPage({ viewport: { width: 1280, height: 900 } });
    await page.addInitScript((list) => Object.assign(window, { harnessCells: list }), cells(count));
    const started = Date.now();
    await page.goto(url, { waitUntil: 'commit', timeout: 300_000 });
    await page.waitForFunction((count) => document.querySelectorAll('[data-cell-id]').length === count && document.querySelector('.cm-editor') !== null, count, { timeout: 300_000, polling: 20 });
    open.push(Date.now() - started);
    await page.waitForSelector('iframe.ready', { timeout: 120_000 });
    await page.waitForTimeout(500);
    // A cell near the top of the window, in the middle of the page's work either way.
    const editor = page.locator('[data-cell-id="3"] .cm-content');
    await editor.click();
    await page.keyboard.press('End');
    for (let i = 0; i < runs; i++) {
      await armFrameTimer(page, 'keydown');
      await page.keyboard.press('x');
      const [s, k] = await frameTimes(page);
      script.push(s);
      key.push(k);
      await page.waitForTimeout(50);
    }
    const boxes = await page.evaluate(() =>
      [4, 5].map((id) => {
        const r = document.querySelector(`[data-cell-id="${id}"]`)!.getBoundingClientRect();
        return [r.left + 40, r.top + r.height / 2];
      }),
    );
    for (let i = 0; i < runs; i++) {
      const [x, y] = boxes[i % 2];
      await armFrameTimer(page, 'pointerover');
      await page.mouse.move(x, y);
      hover.push((await frameTimes(page))[1]);
      await page.waitForTimeout(50);
    }
    await editor.click();
    const cdp = await page.context().newCDPSession(page);
    await cdp.send('Performance.enable');
    const busy = async () => {
      const { metrics } = await cdp.send('Performance.getMetrics');
      return metrics.find((m) => m.name === 'TaskDuration')!.value;
    };
    const before = await busy();
    const wall = Date.now();
    await page.waitForTimeout(3_000);
    idle = Math.max(idle, ((await busy()) - before) / ((Date.now() - wall) / 1000));
    await page.close();
  }
  return { open: median(open), key: median(key), script: median(script), hover: median(hover), idle: idle * 100 };
}

try {
  // The first load makes the dev server bundle the page's modules: not part of any figure.
  const warm = await browser.newPage();
  await warm.goto(pages.url(`testing/pages/runtime-frame.html?origin=${encodeURIComponent(origin)}`), { timeout: 300_000 });
  await warm.waitForSelector('[data-cell-id]', { timeout: 300_000 });
  await warm.close();
  const results: Awaited<ReturnType<typeof measure>>[] = [];
  for (const count of sizes) results.push(await measure(count));
  const [small, large] = results;
  const row = (name: string, unit: string, pick: (r: (typeof results)[number]) => number) =>
    console.log(`${name.padEnd(8)} ${sizes.map((n, i) => `${n} cells ${pick(results[i]).toFixed(1)} ${unit}`).join('   ')}   ratio ${(pick(large) / pick(small)).toFixed(2)}×`);
  row('open', 'ms', (r) => r.open);
  row('key', 'ms', (r) => r.key);
  row('script', 'ms', (r) => r.script);
  row('hover', 'ms', (r) => r.hover);
  row('idle', '%', (r) => r.idle);
} finally {
  await browser.close();
  await pages.close();
  runtime.close();
}
