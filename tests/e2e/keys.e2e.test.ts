// Keys in the real program: a shortcut the page leaves to the menu runs the menu item
// once, and the page gets each real key once (no key is handed round again and again).
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { join } from 'node:path';
import { Program, programAvailable, type XWindow, startOnNotebook, stopNotebookRun } from './program.ts';
import { poll } from '../webdriver.ts';

const notebookText = `<!doctype html>
<notebook theme="air">
  <title>Keys</title>
  <script id="1" type="text/markdown">
    # Keys
  </script>
</notebook>
`;

const sleep = (ms: number) => new Promise((done) => setTimeout(done, ms));

describe.skipIf(!programAvailable())('keys in the real program', () => {
  let program: Program;
  let folder: string;
  let window: XWindow;
  beforeAll(async () => {
    ({ program, folder } = await startOnNotebook('keys.html', notebookText, 'Keys'));
    await program.driver.waitFor('return document.querySelectorAll("[data-cell-id]").length >= 1', 120_000);
    window = await program.waitForXWindow(/^Keys/, 60_000);
  }, 300_000);
  afterAll(() => stopNotebookRun({ program, folder }), 60_000);

  /** The page's key presses from now on, counted by a listener in the page. */
  const countKeys = () =>
    program.driver.run(`
      window.__keyPresses = [];
      if (!window.__keyCounter) {
        window.__keyCounter = (event) => window.__keyPresses.push(event.key);
        document.addEventListener('keydown', window.__keyCounter, true);
      }`);
  const keyPresses = () => program.driver.run<string[]>('return window.__keyPresses;');

  /** Clicks the empty area under the last cell (the page has the focus, no editor has). */
  const clickBelowTheCells = async () => {
    await program.activate(window);
    const geometry = await program.xdotool('getwindowgeometry', '--shell', window.id);
    const height = Number(/HEIGHT=(\d+)/.exec(geometry)?.[1]);
    const width = Number(/WIDTH=(\d+)/.exec(geometry)?.[1]);
    await program.xdotool('mousemove', '--window', window.id, String(Math.round(width / 2)), String(height - 40), 'click', '1');
    await program.driver.waitFor('return !document.activeElement?.closest(".cm-content")', 10_000);
  };

  it.each(['ctrl+s', 'ctrl+r', 'ctrl+1', 'ctrl+period'])('%s after a typed key reaches the page once and stops there', async (shortcut) => {
    await clickBelowTheCells();
    await countKeys();
    await program.xdotool('key', '--clearmodifiers', 'x', shortcut);
    // The real presses arrive; then nothing more comes, however long one waits.
    await poll(async () => (await keyPresses()).includes('Control'), 10_000, 'the Control press never reached the page');
    await sleep(1_500);
    const first = (await keyPresses()).length;
    await sleep(1_500);
    const presses = await keyPresses();
    expect(presses.length, `the page kept getting keys: ${presses.slice(0, 20).join(' ')} …`).toBe(first);
    expect(presses.filter((key) => key === 'Control').length).toBe(1);
    expect(presses.filter((key) => key === 'x').length).toBe(1);
  });

  it('ctrl+/ with the focus in the page opens Keyboard Shortcuts, once', async () => {
    await clickBelowTheCells();
    await program.xdotool('key', '--clearmodifiers', 'ctrl+slash');
    await program.waitForXWindow(/^Keyboard shortcuts/i, 30_000);
    // The same key again brings that window to the front rather than opening another.
    await program.activate(window);
    await clickBelowTheCells();
    await program.xdotool('key', '--clearmodifiers', 'ctrl+slash');
    await poll(async () => {
      const active = (await program.xdotool('getactivewindow')).trim();
      return (await program.xWindows()).some((w) => w.id === active && /^Keyboard shortcuts/i.test(w.name));
    }, 15_000, 'Keyboard Shortcuts did not come to the front');
    expect((await program.xWindows()).filter((w) => /^Keyboard shortcuts/i.test(w.name))).toHaveLength(1);
  });
});
