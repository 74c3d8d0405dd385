// scripts/run as a terminal user starts it, with no display: it signs its throwaway home in
// to the stand-in account service, so the named notebook is what the screenshot shows and
// the printed title names it; --signed-out shows the sign-in window instead.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { execFile, spawnSync } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { promisify } from 'node:util';
import { buildDir, programAvailable, repoRoot } from './program.ts';

const run = promisify(execFile);

describe.skipIf(!programAvailable() || spawnSync('which', ['xwininfo', 'secret-tool']).status !== 0)('scripts/run with no display', () => {
  let runDir: string;
  beforeAll(() => {
    runDir = mkdtempSync(join(tmpdir(), 'qv-e2e-run-'));
  });
  afterAll(() => {
    if (runDir) rmSync(runDir, { recursive: true, force: true });
  });

  /** Runs the script; answers the printed window title and the screenshot's path. */
  async function runScript(...args: string[]): Promise<{ title: string; shot: string }> {
    const env: NodeJS.ProcessEnv = { ...process.env, QV_RUN_DIR: runDir, QV_BUILD_DIR: buildDir() };
    delete env.DISPLAY;
    delete env.DBUS_SESSION_BUS_ADDRESS;
    delete env.QV_IN_SESSION;
    const { stdout } = await run(join(repoRoot, 'scripts/run'), args, { cwd: repoRoot, env, timeout: 280_000, maxBuffer: 16 << 20 });
    const lines = stdout.trimEnd().split('\n');
    const title = lines.find((line) => line.startsWith('window: '))?.slice('window: '.length);
    if (title === undefined) throw new Error(`no window title was printed:\n${stdout}`);
    return { title, shot: lines[lines.length - 1] };
  }

  const isPng = (path: string) => existsSync(path) && readFileSync(path).subarray(0, 8).equals(Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]));

  it('shows the named notebook, signed in, in front', async () => {
    const { title, shot } = await runScript('resources/docs/welcome.html');
    expect(title).toBe('Welcome to Quorvalent Desktop');
    expect(shot.startsWith(runDir)).toBe(true);
    expect(isPng(shot)).toBe(true);
  }, 300_000);

  it('shows the sign-in window with --signed-out, even after a signed-in run', async () => {
    const { title, shot } = await runScript('--signed-out');
    expect(title).toBe('Quorvalent Desktop');
    expect(isPng(shot)).toBe(true);
  }, 300_000);

  it('signs in again on the next run and, with no notebook named, shows a new one', async () => {
    // The welcome document was shown on the first run, so this launch opens a new notebook.
    const { title } = await runScript();
    expect(title).toBe('Untitled');
  }, 300_000);
});
