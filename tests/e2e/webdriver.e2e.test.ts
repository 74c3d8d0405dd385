// WebDriver on the real program: a session starts only when the program was started for
// automation, reports the program's name and version, lists every window of the program
// (editor and sign-in windows) and clicks in its pages like a user.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { Program, programAvailable, repoRoot } from './program.ts';
import { poll, sleep } from '../webdriver.ts';

const version = /project\(\w+ VERSION ([\d.]+)/.exec(readFileSync(join(repoRoot, 'CMakeLists.txt'), 'utf8'))![1];

describe.skipIf(!programAvailable())('WebDriver on the real program', () => {
  let folder: string;
  beforeAll(() => {
    folder = mkdtempSync(join(tmpdir(), 'qv-e2e-driver-'));
  });
  afterAll(() => {
    rmSync(folder, { recursive: true, force: true });
  });

  describe('signed in, with a notebook', () => {
    let program: Program;
    let file: string;
    beforeAll(async () => {
      file = join(folder, 'counter.html');
      writeFileSync(file, '<!doctype html>\n<notebook theme="air">\n  <title>Counter</title>\n  <script id="1" type="text/markdown">\n    # Counter\n  </script>\n</notebook>\n');
      program = await Program.start({ notebooks: [file], accountKey: true });
    }, 300_000);
    afterAll(async () => {
      await program?.stop();
    }, 60_000);

    it('reports the program as the browser, and lists every window of it', async () => {
      // WebKit writes the version without a zero micro number ("1.6" for 1.6.0).
      expect(program.driver.capabilities).toMatchObject({ browserName: 'Quorvalent Desktop', browserVersion: version.replace(/\.0$/, '') });
      expect(program.output.some((line) => /^shell: automation session \S+ started$/.test(line))).toBe(true);
      // The file's editor window, the first-launch welcome document and the hidden main window.
      const windows = await poll(async () => {
        const all = await program.windows();
        return all.filter((w) => w.label?.startsWith('editor-')).length >= 2 ? all : undefined;
      }, 60_000, 'the editor windows did not appear');
      expect(windows.map((w) => w.label).sort()).toEqual([expect.stringMatching(/^editor-/), expect.stringMatching(/^editor-/), 'main']);
      expect(windows.filter((w) => w.label !== 'main').every((w) => w.url === 'quorvalent://localhost/app.html')).toBe(true);
    });

    it('clicks the insert button after the last cell: a new cell appears and is autosaved', async () => {
      await program.switchToTitle('Counter', 60_000);
      const cells = 'return document.querySelectorAll("[data-cell-id]").length';
      await program.driver.waitFor(`${cells} === 1`, 60_000);
      // The last plus button of the column inserts a JavaScript cell at the end.
      const buttons = await poll(async () => {
        const found = await program.driver.findAll('button[title^="Click to insert"]');
        return found.length >= 2 ? found : undefined;
      }, 60_000, 'no insert buttons');
      await program.driver.clickElement(buttons[buttons.length - 1]);
      await program.driver.waitFor(`${cells} === 2`, 30_000);
      // The new cell opens its editor with the focus in it.
      await program.driver.waitFor('return document.activeElement?.closest("[data-cell-id]")?.dataset.cellId === "2"', 30_000);
      const text = await poll(() => {
        const saved = readFileSync(file, 'utf8');
        return saved.includes('<script id="2"') ? saved : undefined;
      }, 60_000, 'the new cell never reached the file');
      expect(text).toContain('# Counter');
    });

    it('keeps the page where it is and the bridge out of reach of the driver’s scripts', async () => {
      await program.switchToTitle('Counter', 60_000);
      // The driver's scripts run in the page's own world, which has no handler of the shell's.
      expect(await program.driver.run('return typeof window.webkit?.messageHandlers?.shell')).toBe('undefined');
      // Navigating away is refused as for any other navigation; the driver may report a
      // time-out or an error for it, which does not matter.
      await Promise.race([program.driver.navigate(`${program.standins!.services.web.origin}/`).catch(() => undefined), sleep(20_000)]);
      await program.switchToTitle('Counter', 30_000);
      expect(await program.driver.url()).toBe('quorvalent://localhost/app.html');
      expect(await program.driver.run('return document.querySelectorAll("[data-cell-id]").length')).toBeGreaterThanOrEqual(1);
    });
  });

  it('lists the sign-in window of a signed-out program', async () => {
    const program = await Program.start();
    try {
      const signin = await program.switchToLabel('signin', 60_000);
      expect(signin.url).toBe('quorvalent://localhost/signin.html');
      expect((await program.windows()).map((w) => w.label).sort()).toEqual(['main', 'signin']);
    } finally {
      await program.stop();
    }
  }, 300_000);

  it('starts no session on a program not started for automation', async () => {
    const started = Program.start({ automation: false, accountKey: true, timeout: 30_000 });
    const error = await started.then(
      async (program) => {
        await program.stop();
        return null;
      },
      (failure: Error) => failure,
    );
    expect(error?.message).toMatch(/did not start under WebDriver/);
    // The program itself ran (its printed lines are in the message), but let no session in.
    expect(error?.message).toMatch(/^resource server: http/m);
    expect(error?.message).not.toMatch(/automation session \S+ started/);
  }, 300_000);
});
