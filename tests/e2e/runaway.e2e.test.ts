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
import { screenshotWhenDrawn } from './checks.ts';
import { Keys, poll, sleep } from '../webdriver.ts';
import { heldRunsText } from '../../frontend/editor/desktop/held-runs.tsx';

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

/** Stops the stuck page of the window with its bar's button (its mnemonic, Alt+S). */
async function stopCode(program: Program, window: XWindow, label: string): Promise<void> {
  await program.activate(window);
  await program.keyX('alt+s');
  await program.waitForLine(new RegExp(`^shell: stopping the page of ${label}$`), 30_000);
}

/**
 * Replaces the text of cell `id`'s code editor and commits it with Shift-Enter, pressed on
 * the window (a WebDriver key action would wait for a page that may never answer again).
 */
async function replaceCell(program: Program, window: XWindow, id: number, text: string): Promise<void> {
  const editor = `[data-cell-id="${id}"] .cm-content`;
  await program.driver.click(editor);
  await program.driver.waitFor(`return document.activeElement?.closest('[data-cell-id="${id}"]') != null`, 30_000);
  await program.driver.chord(Keys.control, 'a');
  await program.driver.typeKeys(text);
  await program.activate(window);
  await program.keyX('shift+Return');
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
    // The program's data lives on after it: a second program reads what the first kept.
    const home = mkdtempSync(join(tmpdir(), 'qv-e2e-runaway-home-'));
    const first = await startOnNotebook('spin.html', notebook('Spin', 'const spins = 0'), 'Spin', { home });
    // The program goes first, then what it kept.
    runs.push(first, { folder: home } as NotebookRun);
    const { program, file } = first;
    await program.driver.waitFor('return document.querySelector("iframe")?.classList.contains("ready")', 60_000);
    // The cells are drawn once the runtime page has drawn its first outputs, just after it said hello.
    await program.driver.waitFor(`return document.querySelector('[data-cell-id="2"] .cm-content')?.getBoundingClientRect().height > 0`, 30_000);

    // Shift-Enter commits the loop (autosaved) and runs it: the page stops answering.
    const window = await program.waitForXWindow(/^Spin/, 30_000);
    const before = program.output.length;
    await replaceCell(program, window, 2, 'while (true) {}');
    const label = await notAnswering(program, before);
    const shot = await program.screenshot(join(buildDir(), 'e2e', 'runaway-stop-offer.png'), { id: window.id });
    expect(existsSync(shot)).toBe(true);
    const saved = await fileWhen(file, (t) => t.includes('while (true) {}'));

    await stopCode(program, window, label);
    // The page's process was replaced, which ends the WebDriver session: from here on the
    // window is driven as a user would, with the pointer and keys.
    await screenshotWhenDrawn(program, join(buildDir(), 'e2e', 'runaway-stopped.png'), /^Spin/);
    // Opening again read the file and wrote nothing, and the new page does not spin.
    expect(readFileSync(file, 'utf8')).toBe(saved);
    await sleep(8000);
    const stopped = program.output.findIndex((l) => l.includes(`stopping the page of ${label}`));
    expect(program.output.slice(stopped).some((l) => l.includes(`${label} is not answering`))).toBe(false);

    // Closing the stopped window needs no answer from the old page.
    await program.activate(window);
    await program.keyX('ctrl+w');
    await program.waitForNoXWindow(/^Spin/, 30_000);

    // Open it again in a new program: the file still holds the loop its code was stopped
    // in, so it opens at once with no cell run, and the cell is fixed and saved.
    await program.stop();
    // What the first program kept (the release notes it showed among it) stays.
    const kept = JSON.parse(readFileSync(join(program.dataDir, 'store.json'), 'utf8')) as Record<string, unknown>;
    const again = await Program.start({ home, notebooks: [file], accountKey: true, store: kept });
    runs[runs.indexOf(first)] = { ...first, program: again };
    await again.switchToTitle('Spin', 120_000);
    await again.driver.waitFor(`return document.body.innerText.includes(${JSON.stringify(heldRunsText)})`, 60_000);
    await screenshotWhenDrawn(again, join(buildDir(), 'e2e', 'runaway-reopened.png'), /^Spin/);
    const reopened = await again.waitForXWindow(/^Spin/, 30_000);
    await replaceCell(again, reopened, 2, 'const spins = 1');
    await fileWhen(file, (t) => t.includes('const spins = 1') && !t.includes('while (true)'));
    expect(again.output.filter((l) => / is not answering$/.test(l))).toEqual([]);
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

    const stuckWindows = async () => (await stuck.xWindows()).filter((w) => /^(Loop \d|Untitled)$/.test(w.name));
    let shown: XWindow[] = [];
    const [one] = await poll(async () => {
      shown = await stuck.xWindows();
      const found = await stuckWindows();
      return found.length === 2 ? found : undefined;
    }, 30_000, () => `the two stuck windows are not shown: ${JSON.stringify(shown)}`);
    await stuck.activate(one);
    await stuck.keyX('ctrl+w');
    await poll(async () => (await stuckWindows()).length === 1, 30_000, 'Ctrl+W left the stuck window open');

    const [other] = await stuckWindows();
    await stuck.activate(other);
    await stuck.keyX('ctrl+q');
    await programEnded(stuck);
  }, 600_000);
});
