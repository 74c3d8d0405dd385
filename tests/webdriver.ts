// A small W3C WebDriver client for WebKitWebDriver (Debian webkit2gtk-driver): it starts
// the driver on a free port, opens one session on the browser binary it is given and
// speaks the commands our tests need. Used for the MiniBrowser of libwebkit2gtk
// (resources/worker/testing/webkit.ts) and for the real program (tests/e2e/program.ts).
import { spawn, type ChildProcess } from 'node:child_process';
import { createServer } from 'node:net';

export const webDriverBinary = '/usr/bin/WebKitWebDriver';

/** The W3C element reference key. */
export const ELEMENT = 'element-6066-11e4-a52e-4f735466cecf';

export interface WebDriverStart {
  /** The browser program and its arguments ("--automation" for WebKit browsers). */
  binary: string;
  args: string[];
  /** Environment of the driver, and so of the browser it starts (the driver passes it on). */
  env?: NodeJS.ProcessEnv;
  /** The driver itself is started through this command line, e.g. a session-bus wrapper. */
  wrapper?: string[];
  /** Each line the driver and the browser print. */
  onLine?: (line: string) => void;
  /** How long to keep asking for a session while the browser starts. */
  timeout?: number;
}

export class WebDriverError extends Error {
  readonly method: string;
  readonly path: string;
  readonly value: unknown;
  constructor(method: string, path: string, value: unknown) {
    super(`WebDriver ${method} ${path}: ${JSON.stringify(value)}`);
    this.method = method;
    this.path = path;
    this.value = value;
  }
  get code(): string | undefined {
    return (this.value as { error?: string })?.error;
  }
}

/** One WebDriver session on one browser process. */
export class WebDriverSession {
  /** The driver process (its process group holds the browser). */
  readonly driver: ChildProcess;
  readonly base: string;
  readonly id: string;
  /** What the driver answered for the new session (browserName, browserVersion …). */
  readonly capabilities: Record<string, unknown>;
  protected constructor(driver: ChildProcess, base: string, id: string, capabilities: Record<string, unknown>) {
    this.driver = driver;
    this.base = base;
    this.id = id;
    this.capabilities = capabilities;
  }

  /** Starts the driver and a session; retries while the driver and the browser come up. */
  static async open(start: WebDriverStart): Promise<WebDriverSession> {
    const { driver, base } = await startDriver(start);
    const deadline = Date.now() + (start.timeout ?? 60_000);
    for (;;) {
      try {
        const session = (await command(base, 'POST', '/session', {
          capabilities: { alwaysMatch: { 'webkitgtk:browserOptions': { binary: start.binary, args: start.args } } },
        }, Math.max(1000, deadline - Date.now()))) as { sessionId: string; capabilities?: Record<string, unknown> };
        return new this(driver, base, session.sessionId, session.capabilities ?? {});
      } catch (error) {
        if (driver.exitCode !== null || driver.signalCode !== null || Date.now() > deadline) {
          killGroup(driver);
          throw error;
        }
        await sleep(200);
      }
    }
  }

  /** Sends one command of this session (`path` after "/session/ID"). */
  command<T = unknown>(method: 'GET' | 'POST' | 'DELETE', path: string, body?: unknown): Promise<T> {
    return command(this.base, method, `/session/${this.id}${path}`, body ?? (method === 'POST' ? {} : undefined)) as Promise<T>;
  }

  navigate(url: string): Promise<unknown> {
    return this.command('POST', '/url', { url });
  }

  /** Runs a function body in the current page and answers its returned value. */
  run<T>(script: string, ...args: unknown[]): Promise<T> {
    return this.command<T>('POST', '/execute/sync', { script, args });
  }

  /** Runs a function body whose last argument is the callback that answers. */
  runAsync<T>(script: string, ...args: unknown[]): Promise<T> {
    return this.command<T>('POST', '/execute/async', { script, args });
  }

  /** Polls a script until it answers a truthy value. A script that throws fails at once;
   *  other driver errors (a page being replaced) count as "not yet". */
  async waitFor<T>(script: string, timeout = 15_000, ...args: unknown[]): Promise<Truthy<T>> {
    return poll(async () => {
      try {
        return await this.run<T>(script, ...args);
      } catch (error) {
        if (error instanceof WebDriverError && error.code === 'javascript error') throw new FatalPollError(error);
        throw error;
      }
    }, timeout, `timed out waiting for: ${script}`);
  }

  /** The handles of every window (browsing context) the driver can reach. */
  windowHandles(): Promise<string[]> {
    return this.command<string[]>('GET', '/window/handles');
  }

  currentWindow(): Promise<string> {
    return this.command<string>('GET', '/window');
  }

  switchTo(handle: string): Promise<unknown> {
    return this.command('POST', '/window', { handle });
  }

  /** Makes the frame element matching the selector the current browsing context; null: back to the window's top page. */
  async switchToFrame(selector: string | null, timeout = 15_000): Promise<void> {
    const id = selector === null ? null : { [ELEMENT]: await this.find(selector, timeout) };
    await this.command('POST', '/frame', { id });
  }

  title(): Promise<string> {
    return this.command<string>('GET', '/title');
  }

  url(): Promise<string> {
    return this.command<string>('GET', '/url');
  }

  /** The element id of the first match of a CSS selector, waiting until there is one. */
  async find(selector: string, timeout = 15_000): Promise<string> {
    return poll(async () => {
      const found = await this.command<Record<string, string>>('POST', '/element', { using: 'css selector', value: selector });
      return found[ELEMENT];
    }, timeout, `no element matches ${selector}`);
  }

  /** The element ids of every match of a CSS selector (none is an empty list). */
  async findAll(selector: string): Promise<string[]> {
    const found = await this.command<Record<string, string>[]>('POST', '/elements', { using: 'css selector', value: selector });
    return found.map((element) => element[ELEMENT]);
  }

  /** Clicks the centre of the first element matching the selector, as a user would. */
  async click(selector: string, timeout = 15_000): Promise<void> {
    await this.clickElement(await this.find(selector, timeout));
  }

  /** Clicks the centre of an element found before. */
  async clickElement(element: string): Promise<void> {
    await this.command('POST', `/element/${element}/click`);
  }

  /** Types text into the element matching the selector (focusing it first). */
  async sendKeys(selector: string, text: string, timeout = 15_000): Promise<void> {
    const element = await this.find(selector, timeout);
    await this.command('POST', `/element/${element}/value`, { text });
  }

  /** Types keys into whatever has the focus now (WebDriver key actions). */
  async typeKeys(text: string): Promise<void> {
    const actions = [...text].flatMap((value) => [{ type: 'keyDown', value }, { type: 'keyUp', value }]);
    await this.command('POST', '/actions', { actions: [{ type: 'key', id: 'keyboard', actions }] });
    await this.command('DELETE', '/actions');
  }

  /** Presses a key chord, e.g. chord(Keys.control, 's'): all down in order, then all up. */
  async chord(...keys: string[]): Promise<void> {
    const actions = [...keys.map((value) => ({ type: 'keyDown', value })), ...keys.reverse().map((value) => ({ type: 'keyUp', value }))];
    await this.command('POST', '/actions', { actions: [{ type: 'key', id: 'keyboard', actions }] });
    await this.command('DELETE', '/actions');
  }

  /** The page as the engine draws it (PNG). */
  async screenshot(): Promise<Buffer> {
    return Buffer.from(await this.command<string>('GET', '/screenshot'), 'base64');
  }

  /** Ends the session and the driver (the driver ends the browser with it). */
  async close(): Promise<void> {
    try {
      await Promise.race([this.command('DELETE', ''), sleep(10_000)]);
    } catch {
      // the browser may be gone already
    } finally {
      killGroup(this.driver);
    }
  }
}

/** WebDriver key values. */
export const Keys = {
  control: '\uE009',
  shift: '\uE008',
  enter: '\uE007',
  escape: '\uE00C',
  backspace: '\uE003',
  tab: '\uE004',
  end: '\uE010',
  home: '\uE011',
} as const;

/** What a poll answers: the check's value once it is truthy. */
export type Truthy<T> = Exclude<T, undefined | null | false | 0 | ''>;

/** Polls until `check` answers a truthy value; errors count as "not yet". */
export async function poll<T>(check: () => Promise<T> | T, timeout: number, message: string | (() => string)): Promise<Truthy<T>> {
  const deadline = Date.now() + timeout;
  let last: unknown;
  for (;;) {
    try {
      const value = await check();
      if (value) return value as Truthy<T>;
    } catch (error) {
      if (error instanceof FatalPollError) throw error.cause as Error;
      last = error;
    }
    if (Date.now() > deadline) throw new Error((typeof message === 'function' ? message() : message) + (last ? ` (last error: ${String((last as Error).message ?? last)})` : ''));
    await sleep(100);
  }
}

/** Thrown by a poll check to stop polling with its cause. */
export class FatalPollError extends Error {
  constructor(cause: Error) {
    super(cause.message, { cause });
  }
}

export const sleep = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

// Drivers still running when the test process ends (a test that timed out while starting
// one) are ended with it, with the browsers they started.
const liveDrivers = new Set<ChildProcess>();
process.on('exit', () => {
  for (const driver of liveDrivers) killGroup(driver);
});

/** Ends a process started with `detached: true` and everything it started. */
export function killGroup(child: ChildProcess, signal: NodeJS.Signals = 'SIGTERM'): void {
  liveDrivers.delete(child);
  if (child.pid === undefined || child.exitCode !== null || child.signalCode !== null) return;
  try {
    process.kill(-child.pid, signal);
  } catch {
    child.kill(signal);
  }
}

async function startDriver(start: WebDriverStart): Promise<{ driver: ChildProcess; base: string }> {
  const port = await freePort();
  const argv = [...(start.wrapper ?? []), webDriverBinary, `--port=${port}`, '--host=127.0.0.1'];
  const driver = spawn(argv[0], argv.slice(1), {
    env: start.env ?? process.env,
    stdio: ['ignore', start.onLine ? 'pipe' : 'ignore', start.onLine ? 'pipe' : 'ignore'],
    detached: true, // its own process group, so that closing ends the browser too
  });
  liveDrivers.add(driver);
  driver.on('exit', () => liveDrivers.delete(driver));
  if (start.onLine) {
    for (const stream of [driver.stdout!, driver.stderr!]) {
      let rest = '';
      stream.setEncoding('utf8');
      stream.on('data', (chunk: string) => {
        const lines = (rest + chunk).split('\n');
        rest = lines.pop()!;
        for (const line of lines) start.onLine!(line);
      });
      stream.on('end', () => { if (rest) start.onLine!(rest); });
    }
  }
  return { driver, base: `http://127.0.0.1:${port}` };
}

async function command(base: string, method: string, path: string, body?: unknown, timeout?: number): Promise<unknown> {
  const response = await fetch(base + path, {
    method,
    headers: { 'Content-Type': 'application/json' },
    body: body === undefined ? undefined : JSON.stringify(body),
    signal: timeout === undefined ? undefined : AbortSignal.timeout(timeout),
  });
  const answer = (await response.json()) as { value: unknown };
  if (!response.ok) throw new WebDriverError(method, path, answer.value);
  return answer.value;
}

export function freePort(): Promise<number> {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.on('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address() as { port: number };
      server.close(() => resolve(port));
    });
  });
}
