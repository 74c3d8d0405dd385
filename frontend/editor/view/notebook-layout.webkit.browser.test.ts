// The page layout in WebKitGTK, the engine of the program's windows: the runtime frame
// spans the page between the sidebars, from 1rem above the root to its bottom, and the
// real runtime page draws each output at the place of its cell's box in the column.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { servePages } from '../../../tests/browser.ts';
import { poll } from '../../../tests/webdriver.ts';
import { WebKitSession, webkitAvailable } from '../../../resources/worker/testing/webkit.ts';
import { startHarness, type Harness } from '../../../resources/worker/testing/harness.ts';

type Box = { left: number; top: number; right: number; bottom: number };
interface Layout {
  frame: Box;
  root: Box;
  cells: Box[];
  heights: number[];
  width: number;
}

describe.skipIf(!webkitAvailable)('notebook layout in WebKitGTK', { timeout: 240_000 }, () => {
  let pages: Awaited<ReturnType<typeof servePages>>;
  let webkit: WebKitSession;
  let harness: Harness;
  beforeAll(async () => {
    [pages, webkit, harness] = await Promise.all([servePages(), WebKitSession.start(), startHarness()]);
  }, 300_000);
  afterAll(async () => {
    await webkit?.close();
    await Promise.all([pages?.close(), harness?.close()]);
  });

  // Outputs of different heights, so that every box differs.
  const cells = [
    { id: 1, mode: 'md', value: '# Title\n\nSome text' },
    { id: 2, mode: 'js', value: 'html`<div style="height:140px;background:#ddd">tall</div>`' },
    { id: 3, mode: 'md', value: 'one line' },
  ];
  const panel = 24 * 16;

  const measureTop = `
    const box = (el) => { const r = el.getBoundingClientRect(); return { left: r.left, top: r.top, right: r.right, bottom: r.bottom }; };
    return {
      frame: box(document.querySelector('iframe')),
      root: box(document.getElementById('root')),
      cells: [...document.querySelectorAll('[data-cell-id]')].map(box),
      heights: window.harness.notebook.cells.map((c) => c.workerHeight ?? 0),
      width: innerWidth,
    };`;
  // The outputs' tops inside the frame's own document.
  const outputTops = async (): Promise<number[]> => {
    const frame = await webkit.command<Record<string, string>>('POST', '/element', { using: 'css selector', value: 'iframe' });
    await webkit.command('POST', '/frame', { id: frame });
    try {
      return await webkit.run<number[]>("return [...document.querySelectorAll('.qv-output')].map((el) => el.getBoundingClientRect().top)");
    } finally {
      await webkit.command('POST', '/frame/parent');
    }
  };

  it.each([false, true])('lays the frame under the column and each output at its cell (assistant panel open: %s)', async (aiOpen) => {
    const query = `origin=${encodeURIComponent(harness.origin)}&path=index.html&cells=${encodeURIComponent(JSON.stringify(cells))}${aiOpen ? '&aiOpen' : ''}`;
    await webkit.navigate(pages.url(`testing/pages/runtime-frame.html?${query}`));
    await webkit.waitFor('return document.querySelector("iframe.ready") != null', 180_000);
    // Heights travel both ways before the page settles.
    let last: Layout & { outputs: number[] } = { frame: { left: 0, top: 0, right: 0, bottom: 0 }, root: { left: 0, top: 0, right: 0, bottom: 0 }, cells: [], heights: [], width: 0, outputs: [] };
    await poll(async () => {
      const layout = await webkit.run<Layout>(measureTop);
      last = { ...layout, outputs: (await outputTops()).map((top) => top + layout.frame.top) };
      return last.heights.every((h) => h > 1) && last.outputs.length === 3 && last.cells.every((cell, i) => Math.abs(cell.top - last.outputs[i]) <= 1);
    }, 30_000, 'the outputs did not settle at their cells').catch(() => {});
    const { frame, root, width } = last;
    const edge = aiOpen ? width - panel : width;
    expect([frame.left, frame.right, frame.top - root.top, frame.bottom - root.bottom], JSON.stringify(last)).toEqual([0, edge, -16, 0]);
    for (const cell of last.cells) {
      expect(cell.left).toBeGreaterThanOrEqual(frame.left);
      expect(cell.right).toBeLessThanOrEqual(frame.right);
    }
    expect(last.outputs.length).toBe(3);
    last.cells.forEach((cell, i) => expect(Math.abs(cell.top - last.outputs[i]), JSON.stringify(last)).toBeLessThanOrEqual(1));
    expect(new Set(last.heights).size).toBe(3);
  });
});
