// A runaway cell in the real program: the runtime frame shares the editor page's process
// and thread, so `while (true) {}` stops the whole page. The window notices, says so in a
// bar and offers to stop the code; stopping opens the notebook again from its file with
// no cell run, so it can be fixed and saved. Close Window and Quit still work while a
// page is stuck (an autosaving notebook's file already holds everything).
import { afterEach, describe, expect, it } from 'vitest';
import { existsSync, mkdtempSync, readFileSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { Program, buildDir, programAvailable, startOnNotebook, stopNotebookRun, type NotebookRun, type XWindow } from './program.ts';
import { Keys, poll, sleep } from '../webdriver.ts';

const notebook = (title: string, code: string) => `<!doctype html>
<notebook theme="air">
  <title>${title}</title>
  <script id="1" type="text/markdown">
    # ${title}
  </script>
  <script id="2" type="module">
    ${code}
  </script>
</notebook>
`;

const heldLine = "The notebook's code was stopped because it was not responding, so no cell has run.";

function fileWhen(path: string, check: (text: string) => boolean, timeout = 60_000): Promise<string> {
  return poll(() => {
    const text = existsSync(path) ? readFileSync(path, 'utf8') : '';
    return check(text) ? text : undefined;
  }, timeout, () => `${path} never showed the change; it holds:\n${existsSync(path) ? readFileSync(path, 'utf8') : '(no file)'}`);
}

/** The label of the window whose page the program says is not answering (after `after` lines). */
async function notAnswering(program: Program, after = 0): Promise<string> {
  const line = await poll(() => program.output.slice(after).find((l) => /^shell: the page of editor-\S+ is not answering$/.test(l)), 60_000,
    () => `no page was found not answering; printed:\n${program.output.join('\n')}`);
  return /editor-\S+/.exec(line)![0];
}

/** Stops the stuck page of the window: its bar's button has the focus, so Return takes it. */
async function stopCode(program: Program, window: XWindow, label: string): Promise<void> {
  await program.activate(window);
  await program.keyX('Return');
  await program.waitForLine(new RegExp(`^shell: stopping the page of ${label}$`), 30_000);
}

/** Replaces the text of cell `id`'s code editor and commits it with Shift-Enter. */
async function replaceCell(program: Program, id: number, text: string): Promise<void> {
  const editor = `[data-cell-id="${id}"] .cm-content`;
  await program.driver.click(editor);
  await program.driver.waitFor(`return document.activeElement?.closest('[data-cell-id="${id}"]') != null`, 30_000);
  await program.driver.chord(Keys.control, 'a');
  await program.driver.typeKeys(text);
  await program.driver.chord(Keys.shift, Keys.enter);
}

/** After a stop: the page came back with its cells and the line, and no runtime frame. */
async function expectHeld(program: Program, title: RegExp): Promise<void> {
  await program.switchToTitle(title, 60_000);
  await program.driver.waitFor(`return document.querySelector('[role="status"]')?.textContent.includes(${JSON.stringify(heldLine)})`, 60_000);
  expect(await program.driver.run('return document.querySelectorAll("[data-cell-id]").length')).toBe(2);
  expect(await program.driver.run('return document.querySelector("iframe") === null')).toBe(true);
}

async function programEnded(program: Program, timeout = 30_000): Promise<void> {
  const pid = await program.programPid();
  await poll(() => !existsSync(`/proc/${pid}`) || /State:\s+Z/.test(readFileSync(`/proc/${pid}/status`, 'utf8')), timeout, 'the program is still running');
}

describe.skipIf(!programAvailable())('a runaway cell in the real program', () => {
  let runs: NotebookRun[] = [];
  afterEach(async () => {
    for (const run of runs) await stopNotebookRun(run);
    runs = [];
  }, 120_000);

  it('is stopped from its window; the notebook opens again without running, at once and after a restart, and is fixed and saved', async () => {
    const first = await startOnNotebook('spin.html', notebook('Spin', 'const spins = 0'), 'Spin');
    runs.push(first);
    const { program, file } = first;
    await program.driver.waitFor('return document.querySelector("iframe")?.classList.contains("ready")', 60_000);

    // Shift-Enter commits the loop (autosaved) and runs it: the page stops answering.
    const before = program.output.length;
    await replaceCell(program, 2, 'while (true) {}');
    const label = await notAnswering(program, before);
    const window = await program.waitForXWindow(/^Spin/, 30_000);
    const shot = await program.screenshot(join(buildDir(), 'e2e', 'runaway-stop-offer.png'), { id: window.id });
    expect(existsSync(shot)).toBe(true);
    const saved = await fileWhen(file, (t) => t.includes('while (true) {}'));

    await stopCode(program, window, label);
    await expectHeld(program, /^Spin/);
    // Opening again read the file and wrote nothing.
    await sleep(1000);
    expect(readFileSync(file, 'utf8')).toBe(saved);

    // Closing the stopped window needs no answer from the old page.
    await program.activate(window);
    await program.keyX('ctrl+w');
    await program.waitForNoXWindow(/^Spin/, 30_000);

    // Open it again in a new program: the loop runs at open, is caught again and stopped;
    // then the cell is fixed, saved, and the cells run.
    await program.stop();
    const again = await Program.start({ notebooks: [file], accountKey: true });
    runs[0] = { ...first, program: again };
    const reopened = await notAnswering(again);
    const stuck = await again.waitForXWindow(/^Spin|^Untitled/, 30_000);
    await stopCode(again, stuck, reopened);
    await expectHeld(again, /^Spin/);
    await replaceCell(again, 2, 'const spins = 1');
    await fileWhen(file, (t) => t.includes('const spins = 1') && !t.includes('while (true)'));
    await again.driver.click('[role="status"] button');
    await again.driver.waitFor('return document.querySelector("iframe")?.classList.contains("ready")', 60_000);
    expect(again.output.slice(-20).some((l) => /is not answering/.test(l))).toBe(false);
  }, 600_000);

  it('closes a stuck autosaving window with Ctrl+W, and Ctrl+Q ends the program though a window is stuck', async () => {
    const folder = mkdtempSync(join(tmpdir(), 'qv-e2e-runaway-'));
    runs.push({ folder } as NotebookRun);
    // One fine notebook and two that loop as they open.
    const fine = join(folder, 'fine.html');
    writeFileSync(fine, notebook('Fine', 'const fine = 1'));
    const loops = ['loop-a.html', 'loop-b.html'].map((name) => join(folder, name));
    for (const [i, path] of loops.entries()) writeFileSync(path, notebook(`Loop ${i}`, 'while (true) {}'));
    const stuck = await Program.start({ notebooks: [fine, ...loops], accountKey: true });
    runs[0] = { ...runs[0], program: stuck };
    const first = await notAnswering(stuck);
    const second = await notAnswering(stuck, stuck.output.findIndex((l) => l.includes(`${first} is not answering`)) + 1);
    expect(second).not.toBe(first);
    await stuck.waitForXWindow(/^Fine/, 60_000);

    const stuckWindows = async () => (await stuck.xWindows()).filter((w) => !/^Fine/.test(w.name));
    const [one] = await poll(async () => {
      const found = await stuckWindows();
      return found.length === 2 ? found : undefined;
    }, 30_000, 'the two stuck windows are not shown');
    await stuck.activate(one);
    await stuck.keyX('ctrl+w');
    await poll(async () => (await stuckWindows()).length === 1, 30_000, 'Ctrl+W left the stuck window open');

    const [other] = await stuckWindows();
    await stuck.activate(other);
    await stuck.keyX('ctrl+q');
    await programEnded(stuck);
  }, 600_000);
});
