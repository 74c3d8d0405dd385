// The real program, end to end: its build-tree binary started by WebKitWebDriver (so tests
// drive its own pages in the real engine), on a session bus of its own with an unlocked
// throwaway keyring, in a temporary HOME/XDG tree, with the stand-in services on the ports
// of context/settings.json. Native windows and dialogs, which WebDriver cannot reach, are
// driven with xdotool on the test's display. In short:
//
//   const program = await Program.start({ notebooks: [path], accountKey: true });
//   await program.switchToLabel(/^editor-/);          // WebDriver now talks to that window
//   await program.driver.click('button');             // tests/webdriver.ts WebDriverSession
//   await program.waitForLine(/opened/);              // what the program printed
//   await program.screenshot('/tmp/shot.png', { name: /Untitled/ });
//   await program.stop();
import { execFile, spawnSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, readlinkSync, realpathSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { promisify } from 'node:util';
import { startStandins, type Standins } from '../../tools/standins/standins.ts';
import { poll, sleep, WebDriverSession, webDriverBinary } from '../webdriver.ts';

const run = promisify(execFile);
export const repoRoot = resolve(dirname(fileURLToPath(import.meta.url)), '../..');

/** The build tree whose program is tested: QV_E2E_BUILD_DIR, else QV_BUILD_DIR, else build/. */
export function buildDir(): string {
  return resolve(repoRoot, process.env.QV_E2E_BUILD_DIR || process.env.QV_BUILD_DIR || 'build');
}

export const applicationIdentifier = (JSON.parse(readFileSync(join(repoRoot, 'context/settings.json'), 'utf8')) as { applicationIdentifier: string }).applicationIdentifier;

/** Whether the real program can be driven here (a display, the driver, a built program). */
export function programAvailable(): boolean {
  return Boolean(process.env.DISPLAY) && existsSync(webDriverBinary) && existsSync(programBinary()) &&
    spawnSync('which', ['xdotool', 'import', 'dbus-run-session', 'gnome-keyring-daemon']).status === 0;
}

export function programBinary(): string {
  return join(buildDir(), 'bin', 'quorvalent-desktop');
}

/** A fresh account key of the form the stand-in account service accepts. */
export function standinAccountKey(): string {
  return `qv-standin-${[...crypto.getRandomValues(new Uint8Array(16))].map((b) => b.toString(16).padStart(2, '0')).join('')}`;
}

export interface ProgramOptions {
  /** Notebook paths given on the command line. */
  notebooks?: string[];
  /** An account key stored before the start ("api-key" in the page store store.json, which
   *  the program moves into the keyring); `true` makes a key the stand-ins accept. */
  accountKey?: string | true;
  /** Other members of store.json written before the start. */
  store?: Record<string, unknown>;
  /** Keyring entries stored before the start: credential name → secret. */
  keyring?: Record<string, string>;
  /** Whether the session bus has a Secret Service (default true); without, the bus can start no services at all. */
  secretService?: boolean;
  /** Use this HOME (a folder the test made) instead of a new temporary one; kept at stop. */
  home?: string;
  /** Start the stand-in services (default true). */
  standins?: boolean;
  /** Start the program for automation ("--automation"; default true). Without it no
   *  session can start: `start` fails, which is what a test of that safety rule expects. */
  automation?: boolean;
  /** Notebook files the user trusted before the start: their native cells run without asking. */
  trustedNotebooks?: string[];
  /** Extra environment of the program. */
  env?: Record<string, string>;
  /** Started in place of the program binary: a script that execs it (with arguments a
   *  WebDriver capability cannot carry, such as file names that are bytes, not text). */
  launcher?: string;
  /** How long the program may take to show a window WebDriver can reach. */
  timeout?: number;
}

export interface PageWindow {
  handle: string;
  /** The shell's window label ("editor-1", "signin", "main"), from the page's document. */
  label: string | null;
  url: string;
  title: string;
}

export interface XWindow {
  id: string;
  name: string;
}

export class Program {
  /** The WebDriver session on the program; switch windows with `switchTo*` below. */
  readonly driver: WebDriverSession;
  readonly home: string;
  /** $XDG_DATA_HOME/<identifier>: store.json, the pages' site data. */
  readonly dataDir: string;
  readonly standins: Standins | null;
  /** Every line the program (and the driver) printed, in order. */
  readonly output: string[];
  private readonly ownHome: boolean;
  private pid: number | null = null;

  private constructor(driver: WebDriverSession, home: string, ownHome: boolean, standins: Standins | null, output: string[]) {
    this.driver = driver;
    this.home = home;
    this.ownHome = ownHome;
    this.dataDir = join(home, '.local/share', applicationIdentifier);
    this.standins = standins;
    this.output = output;
  }

  static async start(options: ProgramOptions = {}): Promise<Program> {
    const home = options.home ?? mkdtempSync(join(tmpdir(), 'qv-e2e-'));
    const dataDir = join(home, '.local/share', applicationIdentifier);
    for (const dir of ['.local/share', '.config', '.cache', 'Downloads']) mkdirSync(join(home, dir), { recursive: true });
    mkdirSync(dataDir, { recursive: true });
    const store: Record<string, unknown> = { ...options.store };
    if (options.accountKey) store['api-key'] = options.accountKey === true ? standinAccountKey() : options.accountKey;
    if (Object.keys(store).length) writeFileSync(join(dataDir, 'store.json'), JSON.stringify(store), { mode: 0o600 });
    if (options.trustedNotebooks?.length) {
      // The program's record of trusted files: each file's real path and the SHA-256 of its bytes.
      const trusted = Object.fromEntries(options.trustedNotebooks.map((path) => [realpathSync(path), createHash('sha256').update(readFileSync(path)).digest('hex')]));
      mkdirSync(join(dataDir, 'trust'), { recursive: true });
      writeFileSync(join(dataDir, 'trust', 'notebooks.json'), JSON.stringify(trusted), { mode: 0o600 });
    }

    const standins = options.standins === false ? null : await startStandinsWhenFree(join(home, 'tls')).catch(async (error: Error) => {
      if (!options.home) await removeHome(home);
      throw error;
    });
    const output: string[] = [];
    const env: NodeJS.ProcessEnv = {
      ...process.env,
      HOME: home,
      XDG_DATA_HOME: join(home, '.local/share'),
      XDG_CONFIG_HOME: join(home, '.config'),
      XDG_CACHE_HOME: join(home, '.cache'),
      NO_AT_BRIDGE: '1',
      ...options.env,
    };
    delete env.DBUS_SESSION_BUS_ADDRESS;
    const bus = options.secretService === false ? busWithoutServices(home) : sessionBus(options.keyring ?? {});
    Object.assign(env, bus.env);
    let driver: WebDriverSession;
    try {
      driver = await WebDriverSession.open({
        binary: options.launcher ?? programBinary(),
        args: [...(options.automation === false ? [] : ['--automation']), ...(options.notebooks ?? []).map((p) => resolve(p))],
        env,
        wrapper: bus.wrapper,
        onLine: (line) => output.push(line),
        timeout: options.timeout ?? 120_000,
      });
    } catch (error) {
      await standins?.close();
      if (!options.home) await removeHome(home);
      throw new Error(`the program did not start under WebDriver: ${(error as Error).message}\n${output.join('\n')}`);
    }
    return new Program(driver, home, !options.home, standins, output);
  }

  // ---- what the program printed

  /** Waits for a printed line matching the pattern and answers it. */
  waitForLine(pattern: RegExp, timeout = 30_000): Promise<string> {
    return poll(() => this.output.find((line) => pattern.test(line)), timeout, () => `no printed line matches ${pattern}; printed:\n${this.output.join('\n')}`);
  }

  // ---- windows through WebDriver

  /** Every window of the program WebDriver sees, with the label its page carries. */
  async windows(): Promise<PageWindow[]> {
    const current = await this.driver.currentWindow().catch(() => null);
    const found: PageWindow[] = [];
    for (const handle of await this.driver.windowHandles()) {
      await this.driver.switchTo(handle);
      const info = await this.driver.run<{ label: string | null; url: string; title: string }>(
        'return { label: document.documentElement.getAttribute("data-quorvalent-shell"), url: location.href, title: document.title }',
      ).catch(() => ({ label: null, url: '', title: '' }));
      found.push({ handle, ...info });
    }
    if (current) await this.driver.switchTo(current).catch(() => undefined);
    return found;
  }

  /** Waits for a window the predicate accepts, makes it WebDriver's current window, answers it. */
  async switchToWindow(accept: (window: PageWindow) => boolean, timeout = 60_000, what = 'the window'): Promise<PageWindow> {
    const window = await poll(async () => (await this.windows()).find(accept), timeout, `no such window: ${what}`);
    await this.driver.switchTo(window.handle);
    return window;
  }

  /** Waits for a window whose label matches ("signin", /^editor-/) and switches to it. */
  switchToLabel(label: string | RegExp, timeout = 60_000): Promise<PageWindow> {
    const matches = (l: string | null) => l !== null && (typeof label === 'string' ? l === label : label.test(l));
    return this.switchToWindow((w) => matches(w.label), timeout, `labelled ${label}`);
  }

  /** Waits for a page whose document title matches and switches to it. */
  switchToTitle(title: string | RegExp, timeout = 60_000): Promise<PageWindow> {
    return this.switchToWindow((w) => (typeof title === 'string' ? w.title === title : title.test(w.title)), timeout, `titled ${title}`);
  }

  // ---- native windows through X (xdotool, ImageMagick)

  /** The program's process id (the driver's child running the program binary). */
  async programPid(): Promise<number> {
    if (this.pid === null) {
      const binary = programBinary();
      this.pid = await poll(() => descendants(this.driver.driver.pid!).find((pid) => exeOf(pid) === binary), 30_000, 'the program process was not found');
    }
    return this.pid;
  }

  /** The program's visible X windows (its page windows and its dialogs). */
  async xWindows(): Promise<XWindow[]> {
    const ids = (await xdotoolOut('search', '--onlyvisible', '--pid', String(await this.programPid()))).split('\n').filter(Boolean);
    const found: XWindow[] = [];
    for (const id of ids) {
      const name = await xdotoolOut('getwindowname', id).catch(() => null);
      if (name !== null) found.push({ id, name: name.trimEnd() });
    }
    return found;
  }

  /** Waits for a visible window of the program whose title matches. */
  waitForXWindow(name: RegExp, timeout = 30_000): Promise<XWindow> {
    return poll(async () => (await this.xWindows()).find((w) => name.test(w.name)), timeout, `no window of the program is titled ${name}`);
  }

  /** Waits until no visible window of the program has a matching title. */
  async waitForNoXWindow(name: RegExp, timeout = 30_000): Promise<void> {
    await poll(async () => !(await this.xWindows()).some((w) => name.test(w.name)), timeout, `a window titled ${name} is still shown`);
  }

  /** Runs xdotool with these arguments (e.g. 'key', '--window', id, 'Return'). */
  xdotool(...args: string[]): Promise<string> {
    return xdotoolOut(...args);
  }

  /** Raises and focuses an X window, waiting until it is the active one. */
  async activate(window: XWindow): Promise<void> {
    await poll(async () => {
      await xdotoolOut('windowactivate', '--sync', window.id).catch(() => undefined);
      return (await xdotoolOut('getactivewindow')).trim() === window.id;
    }, 15_000, `could not activate the window ${window.name}`);
  }

  /** Types text into the focused X window, as keyboard input. */
  async typeX(text: string): Promise<void> {
    await xdotoolOut('type', '--delay', '30', '--', text);
  }

  /** Presses keys in the focused X window (xdotool key names, e.g. 'ctrl+a', 'Return'). */
  async keyX(...keys: string[]): Promise<void> {
    for (const key of keys) {
      await xdotoolOut('key', '--clearmodifiers', key);
      await sleep(100);
    }
  }

  /** Saves a PNG of the screen, or of one window ({ name } matched against the program's
   *  window titles, or an X window id). A window is raised first: without a compositor the
   *  parts other windows cover come out black. */
  async screenshot(path: string, target: 'root' | { name: RegExp } | { id: string } = 'root'): Promise<string> {
    let id = 'root';
    if (target !== 'root') {
      const window = 'id' in target ? { id: target.id, name: target.id } : await this.waitForXWindow(target.name);
      await this.activate(window);
      await sleep(500); // one frame of the raised window's drawing
      id = window.id;
    }
    mkdirSync(dirname(path), { recursive: true });
    await run('import', ['-window', id, path], { timeout: 30_000 });
    return path;
  }

  // ---- end

  /** Ends the session, the program, its bus and the stand-ins; removes the temporary home. */
  async stop(): Promise<void> {
    await this.driver.close();
    await this.standins?.close();
    if (this.ownHome) await removeHome(this.home);
  }
}

/** A program started on one notebook of its own, in a temporary folder, on its window. */
export interface NotebookRun {
  program: Program;
  /** The notebook's folder, with the files given beside it. */
  folder: string;
  file: string;
  window: PageWindow;
}

/**
 * Writes the notebook `name` (and the `beside` files) into a new temporary folder, starts
 * the program on it (signed in unless `options` say otherwise; with `trusted`, as a file
 * the user trusted before) and switches to the window
 * whose title matches. Whatever fails on the way is undone.
 */
export async function startOnNotebook(
  name: string,
  text: string,
  title: string | RegExp,
  { beside = {}, trusted = false, ...options }: ProgramOptions & { beside?: Record<string, string | Uint8Array>; trusted?: boolean } = {},
): Promise<NotebookRun> {
  const folder = mkdtempSync(join(tmpdir(), `qv-e2e-${name.replace(/\.html$/, '')}-`));
  let program: Program | undefined;
  try {
    for (const [other, bytes] of Object.entries(beside)) writeFileSync(join(folder, other), bytes);
    const file = join(folder, name);
    writeFileSync(file, text);
    program = await Program.start({ notebooks: [file], accountKey: true, ...options, trustedNotebooks: trusted ? [file] : options.trustedNotebooks });
    const window = await program.switchToTitle(title, 120_000);
    return { program, folder, file, window };
  } catch (error) {
    await stopNotebookRun({ program, folder });
    throw error;
  }
}

/** Stops the program of a `startOnNotebook` run and removes its folder. */
export async function stopNotebookRun(run: Partial<Pick<NotebookRun, 'program' | 'folder'>> | undefined): Promise<void> {
  await run?.program?.stop();
  if (run?.folder) rmSync(run.folder, { recursive: true, force: true });
}

/** Removes a temporary home. The document portal the program's bus started keeps a mount
 *  in it ($XDG_CACHE_HOME/doc) until that bus is gone, a moment after the program. */
export async function removeHome(home: string): Promise<void> {
  await poll(() => {
    rmSync(home, { recursive: true, force: true });
    return true;
  }, 30_000, `could not remove ${home}`);
}

/** dbus-run-session + an unlocked keyring holding the given entries, then the command. The
 *  secrets travel in the environment of the wrapper only (never on a command line). */
function sessionBus(keyring: Record<string, string>): { wrapper: string[]; env: Record<string, string> } {
  const env: Record<string, string> = {};
  const stores = Object.entries(keyring).map(([name, value], i) => {
    env[`QV_SECRET_${i}`] = value;
    env[`QV_SECRET_NAME_${i}`] = name;
    return `printf %s "$QV_SECRET_${i}" | secret-tool store --label="$QV_SECRET_NAME_${i}" xdg:schema "$QV_ID" service "$QV_ID" account "$QV_SECRET_NAME_${i}" || exit 1; unset QV_SECRET_${i} QV_SECRET_NAME_${i};`;
  }).join(' ');
  env.QV_ID = applicationIdentifier;
  // The keyring lives in the temporary home; its password guards nothing.
  const script = `eval "$(printf test | gnome-keyring-daemon --daemonize --unlock --components=secrets 2>/dev/null)"; export GNOME_KEYRING_CONTROL; ${stores} exec "$@"`;
  return { wrapper: ['dbus-run-session', '--', 'sh', '-c', script, 'sh'], env };
}

/** dbus-run-session on a bus that can start no services: no keyring, no Secret Service. */
function busWithoutServices(home: string): { wrapper: string[]; env: Record<string, string> } {
  const config = join(home, 'session-bus.conf');
  writeFileSync(config, [
    '<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN" "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">',
    '<busconfig><type>session</type><listen>unix:tmpdir=/tmp</listen><auth>EXTERNAL</auth>',
    '<policy context="default"><allow send_destination="*" eavesdrop="true"/><allow eavesdrop="true"/><allow own="*"/></policy></busconfig>',
    '',
  ].join('\n'));
  return { wrapper: ['dbus-run-session', `--config-file=${config}`, '--'], env: {} };
}

/** The stand-ins on their fixed ports; another test run holding them is waited for. */
async function startStandinsWhenFree(tlsDir: string): Promise<Standins> {
  const deadline = Date.now() + 600_000;
  for (;;) {
    try {
      return await startStandins({ tlsDir, ports: 'settings' });
    } catch (error) {
      if ((error as NodeJS.ErrnoException).code !== 'EADDRINUSE' || Date.now() > deadline) throw error;
      await sleep(1000);
    }
  }
}

function xdotoolOut(...args: string[]): Promise<string> {
  return run('xdotool', args, { timeout: 20_000 }).then(
    (r) => r.stdout,
    (error: { code?: number; stdout?: string }) => {
      // "search" finding nothing exits with 1 and prints nothing.
      if (args[0] === 'search' && error.code === 1 && !error.stdout) return '';
      throw error;
    },
  );
}

function descendants(pid: number): number[] {
  const found: number[] = [];
  const walk = (parent: number) => {
    for (const task of safeList(`/proc/${parent}/task`)) {
      const text = safeRead(`/proc/${parent}/task/${task}/children`);
      for (const child of text.split(' ').filter(Boolean).map(Number)) {
        found.push(child);
        walk(child);
      }
    }
  };
  walk(pid);
  return found;
}

function exeOf(pid: number): string | null {
  try {
    return readlinkSync(`/proc/${pid}/exe`);
  } catch {
    return null;
  }
}

function safeList(dir: string): string[] {
  try {
    return readdirSync(dir);
  } catch {
    return [];
  }
}

function safeRead(path: string): string {
  try {
    return readFileSync(path, 'utf8');
  } catch {
    return '';
  }
}
