// Checks of the real program that several runs share: what its
// credential store holds, and a screenshot of one window once its page is drawn.
import { execFile } from 'node:child_process';
import { mkdirSync, readFileSync } from 'node:fs';
import { dirname } from 'node:path';
import { promisify } from 'node:util';
import { Program, applicationIdentifier } from './program.ts';
import { poll } from '../webdriver.ts';

const run = promisify(execFile);

/** A secret of the program's credential store, looked up on the program's own session bus. */
export async function storedCredential(program: Program, name: string): Promise<string | null> {
  const environ = readFileSync(`/proc/${await program.programPid()}/environ`, 'utf8').split('\0');
  const bus = environ.find((entry) => entry.startsWith('DBUS_SESSION_BUS_ADDRESS='));
  if (!bus) throw new Error('the program has no session bus address');
  const env = { ...process.env, DBUS_SESSION_BUS_ADDRESS: bus.slice('DBUS_SESSION_BUS_ADDRESS='.length) };
  try {
    const { stdout } = await run('secret-tool', ['lookup', 'service', applicationIdentifier, 'account', name], { env });
    return stdout;
  } catch {
    return null; // secret-tool fails when nothing is stored under these attributes
  }
}

/**
 * Saves a PNG of one window of the program as the screen shows it, once its page has been
 * drawn: the web view paints some time after its document is ready, so the screen is read
 * until the part below the menu bar holds more than a plain background. (A capture of the
 * window itself misses the web view's content under Xvfb, so the screen is cropped.)
 */
export async function screenshotWhenDrawn(program: Program, path: string, title: RegExp): Promise<string> {
  const window = await program.waitForXWindow(title, 60_000);
  await program.activate(window);
  mkdirSync(dirname(path), { recursive: true });
  await poll(async () => {
    const { stdout: info } = await run('xwininfo', ['-id', window.id]);
    const field = (name: string) => new RegExp(`${name}:\\s*(-?\\d+)`).exec(info)?.[1];
    const box = `${field('Width')}x${field('Height')}+${field('Absolute upper-left X')}+${field('Absolute upper-left Y')}`;
    await run('import', ['-window', 'root', '-crop', box, '+repage', path]);
    const { stdout } = await run('convert', [path, '-crop', '+0+40', '-format', '%k', 'info:']);
    return Number(stdout) > 8;
  }, 60_000, `the window titled ${title} never showed its page`);
  return path;
}

/** The mean brightness of a picture, 0 (black) to 1 (white). */
export async function meanBrightness(png: string): Promise<number> {
  const { stdout } = await run('convert', [png, '-colorspace', 'Gray', '-format', '%[fx:mean]', 'info:']);
  return Number(stdout);
}
