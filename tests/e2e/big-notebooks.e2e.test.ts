// Big notebooks in the real program: the editor page draws the cells near the window and
// the runtime page, which shares its thread, takes the cells a slice at a time, so a
// notebook of any size shows at once, takes typing within seconds and answers all along.
import { afterEach, describe, expect, it } from 'vitest';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { Program, programAvailable, repoRoot, type XWindow } from './program.ts';
import { poll, sleep } from '../webdriver.ts';
import { serializeNotebook } from '../../notebook/src/file-format.ts';
import { normalizeNotebook } from '../../notebook/src/notebook.ts';

/** A notebook of mixed modes, one cell in five a pinned JavaScript cell (its code editor shown). */
function bigNotebook(title: string, count: number): string {
  const cells = Array.from({ length: count }, (_, i) =>
    i % 5 === 0 ? { id: i + 1, mode: 'js', pinned: true, value: `value${i} = ${i} * 2` } : i % 5 === 2 ? { id: i + 1, mode: 'html', value: `<p>Paragraph <b>${i}</b></p>` } : { id: i + 1, mode: 'md', value: `## Section ${i}\n\nSome *text* for cell ${i}.` },
  );
  return serializeNotebook(normalizeNotebook({ title, cells }));
}

const packageVersion = /project\([^)]*VERSION ([0-9.]+)/.exec(readFileSync(join(repoRoot, 'CMakeLists.txt'), 'utf8'))![1];

/** The program's first visible window, and when it was seen. */
async function firstWindow(program: Program): Promise<{ window: XWindow; at: number }> {
  const window = await poll(async () => (await program.xWindows())[0], 300_000, 'the program showed no window');
  return { window, at: Date.now() };
}

describe.skipIf(!programAvailable())('big notebooks in the real program', () => {
  let program: Program | undefined;
  let folder: string | undefined;
  afterEach(async () => {
    await program?.stop();
    program = undefined;
    if (folder) rmSync(folder, { recursive: true, force: true });
  }, 120_000);

  async function open(count: number): Promise<{ window: XWindow; at: number }> {
    folder = mkdtempSync(join(tmpdir(), 'qv-e2e-big-'));
    const file = join(folder, `big-${count}.html`);
    writeFileSync(file, bigNotebook(`Big ${count}`, count));
    // Release notes already seen: the launch opens the notebook's window only.
    program = await Program.start({ notebooks: [file], accountKey: true, store: { 'last-release-notes': packageVersion }, timeout: 300_000 });
    return firstWindow(program);
  }

  it('takes typing into a cell of a 10,000-cell notebook within 10 s of its window appearing', async () => {
    const { at } = await open(10_000);
    await program!.switchToLabel(/^editor-/, 60_000);
    const editor = '[data-cell-id="1"] .cm-content';
    await program!.driver.click(editor, 60_000);
    await program!.driver.waitFor(`return document.activeElement?.closest('[data-cell-id="1"]') != null`, 30_000);
    await program!.driver.typeKeys('!');
    await program!.driver.waitFor(`return document.querySelector(${JSON.stringify(editor)})?.textContent.includes('!')`, 30_000);
    const usable = Date.now() - at;
    console.log(`10,000 cells: typed into a cell ${usable} ms after the window appeared`);
    expect(usable).toBeLessThan(10_000);
    expect(program!.output.filter((line) => / is not answering$/.test(line))).toEqual([]);
  }, 600_000);

  it('answers all along while a 50,000-cell notebook opens, and Ctrl+W closes it before it is done', async () => {
    const { window, at } = await open(50_000);
    await program!.switchToLabel(/^editor-/, 60_000);
    // A small script, over and over: how long the page takes to answer it, before and after
    // the first cells are drawn (before: the start, which reads the whole file in one go).
    const slowest = { start: 0, drawn: 0 };
    const slow: string[] = [];
    while (Date.now() - at < 20_000) {
      const asked = Date.now();
      const drawn = await program!.driver.run<number>('return document.querySelectorAll("[data-cell-id]").length');
      const took = Date.now() - asked;
      if (took > 500) slow.push(`${took} ms at ${asked - at} ms`);
      if (drawn > 0) slowest.drawn = Math.max(slowest.drawn, took);
      else slowest.start = Math.max(slowest.start, took);
      await sleep(250);
    }
    // Still opening: the runtime page has not drawn the last cell's output yet.
    await program!.driver.switchToFrame('iframe', 30_000);
    const done = await program!.driver.run<boolean>('return document.querySelector(\'.qv-output[data-id="50000"]\') !== null');
    await program!.driver.switchToFrame(null);
    console.log(`50,000 cells: slowest answer ${slowest.start} ms at the start, ${slowest.drawn} ms once drawn, in the first 20 s; all outputs there: ${done}; slow answers: ${slow.join(', ') || 'none'}`);
    expect(done).toBe(false);
    // Well inside the watchdog's patience at the start, a couple of seconds once cells show.
    expect(slowest.start).toBeLessThan(4_000);
    expect(slowest.drawn).toBeLessThan(2_000);
    await program!.activate(window);
    await program!.keyX('ctrl+w');
    await poll(async () => !(await program!.xWindows()).some((w) => w.id === window.id), 15_000, 'Ctrl+W left the window open');
    expect(program!.output.filter((line) => / is not answering$/.test(line))).toEqual([]);
  }, 600_000);
});
