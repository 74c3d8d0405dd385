// Files in the real program: a notebook in a folder whose name is not UTF-8 (Latin-1)
// opens, saves and saves again at the same bytes path; a file that is open already,
// handed to a second launch under another name, brings its window to the front.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { spawn } from 'node:child_process';
import { chmodSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, statSync, symlinkSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { serializeNotebook } from '@quorvalent/notebook/file-format';
import { normalizeNotebook } from '@quorvalent/notebook/notebook';
import { Program, programAvailable, programBinary, startOnNotebook, stopNotebookRun, type XWindow } from './program.ts';
import { poll } from '../webdriver.ts';

const notebookText = (title: string) => `<!doctype html>
<notebook theme="air">
  <title>${title}</title>
  <script id="1" type="text/markdown">
    # ${title}
  </script>
</notebook>
`;

/** A path of bytes: the folder's own name is Latin-1 ("café" with é as the byte 0xE9). */
const bytesPath = (...parts: (string | Buffer)[]) => Buffer.concat(parts.map((part) => (typeof part === 'string' ? Buffer.from(part) : part)));

/** The byte string as a printf %b argument: every byte as \0NNN. */
const printfEscaped = (bytes: Buffer) => [...bytes].map((byte) => `\\0${byte.toString(8).padStart(3, '0')}`).join('');

describe.skipIf(!programAvailable())('files in the real program', () => {
  let top: string;
  let program: Program;
  let notebook: Buffer;
  let window: XWindow;
  beforeAll(async () => {
    top = mkdtempSync(join(tmpdir(), 'qv-e2e-files-'));
    const folder = bytesPath(top, '/caf', Buffer.from([0xe9]));
    mkdirSync(folder);
    notebook = bytesPath(folder, '/latin.html');
    writeFileSync(notebook, notebookText('Latin'));
    // The program gets the path as bytes on its command line, as a shell would hand it over.
    const launcher = join(top, 'launch.sh');
    writeFileSync(launcher, `#!/bin/sh\nexec "${programBinary()}" "$@" "$(printf '%b' '${printfEscaped(notebook)}')"\n`);
    chmodSync(launcher, 0o755);
    program = await Program.start({ launcher, accountKey: true });
    await program.switchToTitle('Latin', 120_000);
    await program.driver.waitFor('return document.querySelectorAll("[data-cell-id]").length >= 1', 60_000);
    window = await program.waitForXWindow(/^Latin/, 60_000);
  }, 300_000);
  afterAll(async () => {
    await program?.stop();
    if (top) rmSync(top, { recursive: true, force: true });
  }, 60_000);

  it('opens a notebook in a Latin-1 folder, saves it there and saves it again', async () => {
    expect(program.output.some((line) => /^opened editor-[0-9a-f-]+: .*latin\.html$/.test(line))).toBe(true);
    // What the page would tell the user goes into a list instead of a dialog.
    await program.driver.run('window.__alerts = []; window.alert = (text) => window.__alerts.push(String(text));');
    for (const round of [1, 2]) {
      const before = statSync(notebook).ino;
      await program.activate(window);
      await program.keyX('ctrl+s');
      // A save replaces the file through a new one: a new inode at the same bytes path.
      await poll(() => statSync(notebook).ino !== before, 20_000, `save ${round} never reached the file`);
      expect(readFileSync(notebook, 'utf8')).toContain('<title>Latin</title>');
      await new Promise((done) => setTimeout(done, 500));
      expect(await program.driver.run<string[]>('return window.__alerts;'), `after save ${round}`).toEqual([]);
    }
    expect(await program.driver.run<string>('return document.title')).toMatch(/Latin/);
  });

  it('hands a file already open to the running program under another name: its window comes to the front', async () => {
    const other = join(top, 'other.html');
    writeFileSync(other, notebookText('Other'));
    const link = join(top, 'link-to-latin.html');
    symlinkSync(notebook, link);
    // The second launch joins the first through its session bus, with its environment.
    const environ = readFileSync(`/proc/${await program.programPid()}/environ`, 'latin1').split('\0').filter(Boolean);
    const env = Object.fromEntries(environ.map((entry) => [entry.slice(0, entry.indexOf('=')), entry.slice(entry.indexOf('=') + 1)]));
    const launch = (path: string) =>
      new Promise<number | null>((done, fail) => {
        const child = spawn(programBinary(), [path], { env, stdio: 'ignore' });
        child.on('error', fail);
        child.on('exit', (code) => done(code));
      });

    // Another file opens a window of its own; then the first file, named through a link,
    // brings its existing window to the front and opens nothing.
    expect(await launch(other)).toBe(0);
    const otherWindow = await program.waitForXWindow(/^Other/, 60_000);
    await program.activate(otherWindow);
    const opened = program.output.filter((line) => line.startsWith('opened ')).length;
    expect(await launch(link)).toBe(0);
    await poll(async () => (await program.xdotool('getactivewindow')).trim() === window.id, 15_000, 'the Latin window did not come to the front');
    // A listing taken while the window system is busy can come back empty: one that shows
    // the Latin window is complete.
    const windows = await poll(async () => {
      const listed = await program.xWindows();
      return listed.some((w) => w.id === window.id) ? listed : undefined;
    }, 15_000, 'the Latin window is not listed');
    expect(windows.filter((w) => /^Latin/.test(w.name))).toHaveLength(1);
    expect(program.output.filter((line) => line.startsWith('opened ')).length).toBe(opened);
  });
});

describe.skipIf(!programAvailable())('the program ended during an interpreter run', () => {
  // A Python cell that has written part of its output and then waits.
  const notebook = normalizeNotebook({
    title: 'Waiting',
    theme: 'air',
    cells: [
      { id: 1, mode: 'md', value: '# Waiting' },
      { id: 2, mode: 'python', format: 'text', value: 'import sys, time\nprint("part of it")\nsys.stdout.flush()\ntime.sleep(60)\n', pinned: false },
    ],
  });

  it('SIGTERM removes the run\'s temporary file as the program ends', async () => {
    const tmp = mkdtempSync(join(tmpdir(), 'qv-e2e-tmpdir-'));
    const run = await startOnNotebook('waiting.html', serializeNotebook(notebook), /^Waiting/, { env: { TMPDIR: tmp }, trusted: true });
    try {
      const outputs = () => readdirSync(tmp).filter((name) => name.startsWith('quorvalent-'));
      await poll(() => outputs().length > 0, 60_000, 'the Python run never started');
      const pid = await run.program.programPid();
      process.kill(pid, 'SIGTERM');
      await poll(() => {
        try {
          process.kill(pid, 0);
          return false;
        } catch {
          return true;
        }
      }, 30_000, 'the program did not end on SIGTERM');
      expect(outputs()).toEqual([]);
    } finally {
      await stopNotebookRun(run).catch(() => undefined);
      rmSync(tmp, { recursive: true, force: true });
    }
  }, 300_000);
});
