// A notebook of 50,000 cells opening as the editor sends it: 250 updates of 200 cells,
// one per task. In the desktop program the runtime frame shares its thread with the
// editor page, so every long task here is a moment the editor window does not answer.
import { describe, expect, it } from 'vitest';
import type { Driver, Harness } from './testing/harness.ts';
import { useHarness } from './testing/hooks.ts';
import { feedInHost, scaleNotebook, sliceSize } from './testing/scale.ts';

let harness: Harness;
let d: Driver;
useHarness((h, driver) => {
  harness = h;
  d = driver;
});

const count = 50_000;
// The desktop program offers to stop a page that has not answered for about 5 s; a
// window that answers within 1 s still feels alive, and the bound leaves room for a
// machine busy with other suites. The growth bound is what tells an update whose cost
// grows with the cells already there: such a cost is 25 times larger at 50,000 cells
// than at 2,000.
const longestTask = 1000;
const growth = 3;

const median = (values: number[]) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

describe('a notebook of 50,000 cells', () => {
  it('opens without a long task, and every cell runs and reports its height', { timeout: 600_000 }, async () => {
    const notebook = scaleNotebook(count);
    await d.start([]);
    await d.frame.evaluate(() => {
      const w = window as unknown as { longTasks: number[] };
      w.longTasks = [];
      new PerformanceObserver((list) => {
        for (const entry of list.getEntries()) w.longTasks.push(entry.duration);
      }).observe({ type: 'longtask' });
    });
    const times = await d.page.evaluate(feedInHost, [notebook.slices, harness.origin] as [unknown[][], string]);
    await d.page.waitForFunction((n) => Object.keys((window as unknown as { workerHeight: object }).workerHeight).length >= n, count, { timeout: 300_000, polling: 250 });

    const longTasks = await d.frame.evaluate(() => (window as unknown as { longTasks: number[] }).longTasks);
    expect(Math.max(0, ...longTasks), `long tasks: ${longTasks.map(Math.round).join(' ')}`).toBeLessThan(longestTask);
    // The first slices find an empty page; from the 5th the page has cells to walk.
    const early = median(times.slices.slice(5, 25));
    const late = median(times.slices.slice(-20));
    expect(late, `per update: ${early.toFixed(1)} ms at ${25 * sliceSize} cells, ${late.toFixed(1)} ms at ${count}`).toBeLessThan(growth * Math.max(early, 5));

    const heights = await d.page.evaluate(() => (window as unknown as { workerHeight: Record<number, number> }).workerHeight);
    expect(notebook.ids.filter((id) => !(heights[id] >= 0))).toEqual([]);
    // Each height goes once, with the status (a font arriving late may add a few).
    const reports = await d.page.evaluate(() => (window as unknown as { messages: { resizes?: unknown[] }[] }).messages.reduce((n, m) => n + (m.resizes?.length ?? 0), 0));
    expect(reports).toBeLessThan(count * 1.05);
    for (const id of notebook.cycle) await d.until(id, 'RuntimeError: circular definition', { rejected: true });
    await d.until(notebook.late.id, notebook.late.shows);
    await d.until(count - 5, String((count - 5) * 2));
  });

  it('stands the outputs 17 px apart across the whole column, editors below them', async () => {
    // Samples from the start, the middle and the end, each across many blocks.
    const ids = [1, 2, 120, 121, 122, 123, 124, 125, 126, 127, 128, 129, 130, 131, 25_000, 25_001, 25_002, 49_990, 49_991, 49_992, 49_993, 49_994, 49_995, 49_996, 49_997, 49_998, 49_999, 50_000];
    const boxes = await d.frame.evaluate((wanted) => {
      const all = document.querySelectorAll<HTMLElement>('.qv-cell');
      const byId = new Map([...all].map((el, index) => [Number(el.dataset.id), index]));
      return wanted.map((id) => {
        const cell = all[byId.get(id)!];
        const output = cell.querySelector('.qv-output')!.getBoundingClientRect();
        return { id, index: byId.get(id)!, top: output.top, height: output.height, spacer: cell.querySelector<HTMLElement>('.qv-spacer')!.getBoundingClientRect().height };
      });
    }, ids);
    expect(boxes.map((b) => b.index)).toEqual(ids.map((id) => id - 1));
    const heights = await d.page.evaluate(() => (window as unknown as { workerHeight: Record<number, number> }).workerHeight);
    for (let k = 1; k < boxes.length; k++) {
      const [a, b] = [boxes[k - 1], boxes[k]];
      // Client rectangles are single-precision: two million pixels down the column
      // they are exact to a quarter of a pixel only.
      const slack = 2 * 2 ** (Math.floor(Math.log2(Math.max(1, b.top))) - 23) + 1e-3;
      expect(Math.abs(a.height - heights[a.id]), `cell ${a.id}`).toBeLessThanOrEqual(slack);
      if (b.id === a.id + 1) expect(Math.abs(b.top - (a.top + a.height + a.spacer) - 17), `between cells ${a.id} and ${b.id}`).toBeLessThanOrEqual(slack);
    }
  });
});
