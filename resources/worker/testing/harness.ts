// A protocol driver for the runtime page in Chromium: the page is built as the one
// build builds it and served by a loopback server laid out like the resource server
// (the runtime page at the top, a notebook folder under "/L/"), and a host page on
// another origin embeds it in a frame sandboxed like the editor's and speaks the
// protocol to it, keeping what comes back as the editor would.
import { createServer, type IncomingMessage, type Server, type ServerResponse } from 'node:http';
import { mkdir, mkdtemp, readFile, rm, stat, utimes, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { extname, join, resolve } from 'node:path';
import { build } from 'vite';
import type { Browser, Frame, Page } from 'playwright-core';
import { workerConfig } from '../vite.config.ts';
import { loadSettings } from '../../../scripts/lib/settings.ts';
import { launchChromium } from '../../../tests/browser.ts';

/** The label under which the notebook folder is served. */
export const label = 'L';

const types: Record<string, string> = {
  html: 'text/html', js: 'text/javascript', css: 'text/css', json: 'application/json', wasm: 'application/wasm',
  svg: 'image/svg+xml', png: 'image/png', jpg: 'image/jpeg', jpeg: 'image/jpeg', gif: 'image/gif', webp: 'image/webp',
  woff2: 'font/woff2', woff: 'font/woff', ttf: 'font/ttf', txt: 'text/plain', csv: 'text/csv', tsv: 'text/tab-separated-values',
};

const sandbox = 'allow-downloads allow-forms allow-popups-to-escape-sandbox allow-popups allow-same-origin allow-scripts allow-top-navigation-by-user-activation';

/** The built runtime page, its server, the host page's server and (once asked for) Chromium. */
export interface Harness {
  /** The notebook folder (served under "/L/"). */
  folder: string;
  /** The runtime page's origin. */
  origin: string;
  /** The host page, for browsers other than Chromium. */
  hostUrl: string;
  /** Opens a host page in Chromium with a fresh runtime frame that has said hello. */
  open(options?: { width?: number }): Promise<Driver>;
  close(): Promise<void>;
}

/** Builds the runtime page of this tree, or serves `workerDir`, a runtime page built before (another version of it). */
export async function startHarness({ workerDir: built }: { workerDir?: string } = {}): Promise<Harness> {
  const work = await mkdtemp(join(tmpdir(), 'qv-runtime-'));
  const workerDir = built ?? join(work, 'worker');
  const folder = join(work, 'notebook');
  if (!built) await buildRuntimePage(workerDir);
  await mkdir(folder);

  const runtime = await listen((req, res) => serveResource(req, res, workerDir, folder));
  const origin = `http://127.0.0.1:${runtime.port}`;
  const host = await listen((_req, res) => {
    res.writeHead(200, { 'Content-Type': 'text/html' });
    res.end(hostPage(origin));
  });
  let browser: Browser | undefined;
  return {
    folder, origin,
    hostUrl: `http://127.0.0.1:${host.port}/`,
    async open({ width = 1000 } = {}) {
      browser ??= await launchChromium();
      const page = await browser.newPage({ viewport: { width, height: 800 } });
      page.on('pageerror', (e) => console.error('host page error', e));
      await page.goto(`http://127.0.0.1:${host.port}/?w=${width}`);
      await page.waitForFunction(() => (window as unknown as HostWindow).messages.some((m) => m.type === 'hello'));
      return new Driver(page, origin);
    },
    async close() {
      await browser?.close();
      await Promise.all([runtime.close(), host.close()]);
      await rm(work, { recursive: true, force: true });
    },
  };
}

/** Builds this tree's runtime page into `outDir`, minified unless asked otherwise (for profiles that name functions). */
export async function buildRuntimePage(outDir: string, { minify = true } = {}): Promise<void> {
  const config = workerConfig(loadSettings(), false, outDir);
  await build({ ...config, build: { ...config.build, minify }, logLevel: 'error' });
}

/** A message as the host page recorded it (blobs and dates made plain). */
export type Recorded = { type: string; [field: string]: unknown };

interface HostWindow {
  messages: Recorded[];
  send(message: unknown): void;
  workerState: Record<number, number>;
  workerHeight: Record<number, number>;
}

/** Speaks the protocol from the host page and reads the frame. */
export class Driver {
  readonly page: Page;
  private readonly origin: string;

  constructor(page: Page, origin: string) {
    this.page = page;
    this.origin = origin;
  }

  /** The runtime page's frame. */
  get frame(): Frame {
    return this.page.frames().find((f) => f.url().startsWith(this.origin))!;
  }

  send(message: unknown): Promise<void> {
    return this.page.evaluate((m) => (window as unknown as HostWindow).send(m), message);
  }

  /** "init" and one "update", as the editor sends them after a hello. */
  async start(actions: unknown[], { order = 'worker' as 'worker' | 'editor', root = `${this.origin}/${label}/` } = {}): Promise<void> {
    await this.page.evaluate(() => {
      const w = window as unknown as HostWindow;
      w.messages = [];
      w.workerState = {};
      w.workerHeight = {};
    });
    await this.send({ type: 'init', order, root, proxy: '' });
    await this.send({ type: 'update', actions });
  }

  messages(): Promise<Recorded[]> {
    return this.page.evaluate(() => (window as unknown as HostWindow).messages);
  }

  /** Waits for a message that the predicate (page-side source text) accepts, and answers it. */
  async waitForMessage(predicate: (m: Recorded) => boolean, timeout = 10_000): Promise<Recorded> {
    const deadline = Date.now() + timeout;
    for (;;) {
      const found = (await this.messages()).find(predicate);
      if (found) return found;
      if (Date.now() > deadline) throw new Error(`no such message; got ${JSON.stringify(await this.messages()).slice(0, 2000)}`);
      await new Promise((r) => setTimeout(r, 20));
    }
  }

  /** Sends a request and waits for the one answer with its key. */
  async request(message: Record<string, unknown>): Promise<Recorded> {
    const key = `k-${Math.random().toString(36).slice(2)}`;
    await this.send({ ...message, key });
    return this.waitForMessage((m) => m.key === key);
  }

  /** The cell's `workerState` as the editor keeps it (-1 rejected, 0 running, n fulfilled n times). */
  state(id: number): Promise<number | undefined> {
    return this.page.evaluate((i) => (window as unknown as HostWindow).workerState[i], id);
  }

  height(id: number): Promise<number | undefined> {
    return this.page.evaluate((i) => (window as unknown as HostWindow).workerHeight[i], id);
  }

  /**
   * Waits until the cell shows `expected` and the editor's state of it agrees (rejected,
   * or fulfilled at least `runs` times in its current run); answers the text shown.
   */
  async until(id: number, expected: string | RegExp, { rejected = false, runs = 1 } = {}): Promise<string> {
    const deadline = Date.now() + 10_000;
    for (;;) {
      const [text, state] = await Promise.all([this.text(id).catch(() => ''), this.state(id)]);
      const matches = typeof expected === 'string' ? text === expected : expected.test(text);
      const stateOk = rejected ? state === -1 : state !== undefined && state >= runs;
      if (matches && stateOk) return text;
      if (Date.now() > deadline) throw new Error(`cell ${id}: shows ${JSON.stringify(text)} in state ${state}, expected ${String(expected)}${rejected ? ' (rejected)' : ''}`);
      await new Promise((r) => setTimeout(r, 15));
    }
  }

  text(id: number): Promise<string> {
    return this.frame.locator(`.qv-output[data-id="${id}"]`).innerText();
  }

  /** The order of the blocks and the top of each output box, in frame coordinates. */
  geometry(): Promise<{ id: number; top: number; height: number }[]> {
    return this.frame.evaluate(() => [...document.querySelectorAll('.qv-output')].map((el) => {
      const r = el.getBoundingClientRect();
      return { id: Number((el as HTMLElement).dataset.id), top: r.top, height: r.height };
    }));
  }

  close(): Promise<void> {
    return this.page.close();
  }
}

/** Writes a file (of the notebook folder) and, when given, sets its modification time. */
export async function writeWithTime(path: string, content: string | Uint8Array, time?: Date): Promise<void> {
  await mkdir(resolve(path, '..'), { recursive: true });
  await writeFile(path, content);
  if (time) await utimes(path, time, time);
}

function hostPage(origin: string): string {
  return `<!doctype html><html><head><meta charset="utf-8"><style>body{margin:0}iframe{position:absolute;top:0;left:0;border:0;width:100%;height:3000px}</style></head>
<body><iframe id="frame" sandbox="${sandbox}" src="${origin}/index.html"></iframe>
<script>
const origin = ${JSON.stringify(origin)};
const frame = document.getElementById('frame');
window.messages = [];
window.workerState = {};
window.workerHeight = {};
window.send = (m) => frame.contentWindow.postMessage(m, origin);
const plain = (v) => v instanceof Date ? { date: v.toISOString() } : v instanceof Blob ? { blobType: v.type, size: v.size } : Array.isArray(v) ? v.map(plain) : v && typeof v === 'object' ? Object.fromEntries(Object.entries(v).map(([k, x]) => [k, plain(x)])) : v;
addEventListener('message', async (event) => {
  if (!event.isTrusted || event.source !== frame.contentWindow || event.origin !== origin) return;
  const m = event.data;
  if (m.type === 'update') {
    for (const [id, h] of m.resizes ?? []) workerHeight[id] = h;
    for (const [id, s] of m.statuses ?? []) workerState[id] = s === 'fulfilled' ? Math.max(workerState[id] ?? 0, 0) + 1 : s === 'rejected' ? -1 : 0;
  }
  if (m.type === 'getExports') {
    for (const b of m.blobs) b.text = await b.blob.text();
  }
  messages.push(plain(m));
});
</script></body></html>`;
}

async function serveResource(req: IncomingMessage, res: ServerResponse, workerDir: string, folder: string): Promise<void> {
  const text = (status: number, body: string) => {
    res.writeHead(status, { 'Content-Type': 'text/plain; charset=UTF-8' });
    res.end(body);
  };
  let path: string;
  try {
    path = decodeURIComponent(new URL(req.url ?? '/', 'http://x').pathname);
  } catch {
    return text(400, 'Bad request');
  }
  const segments = path.split('/');
  const hidden = segments.indexOf('.quorvalent');
  if (hidden >= 0 && segments[hidden + 1] !== 'cache') return text(403, 'Forbidden');
  const inNotebook = path.startsWith(`/${label}/`);
  const rest = inNotebook ? path.slice(label.length + 2) : path.replace(/^\/+/, '');
  if (rest.startsWith('/') || rest.split('/').includes('..')) return text(404, 'File not found');
  const file = join(inNotebook ? folder : workerDir, rest);
  try {
    const info = await stat(file);
    if (!info.isFile()) return text(404, 'File not found');
    const body = await readFile(file);
    res.writeHead(200, {
      'Last-Modified': info.mtime.toUTCString(),
      'Content-Type': types[extname(file).slice(1).toLowerCase()] ?? 'application/octet-stream',
    });
    res.end(body);
  } catch {
    text(404, 'File not found');
  }
}

async function listen(handler: (req: IncomingMessage, res: ServerResponse) => void): Promise<{ port: number; close: () => Promise<void> }> {
  const server: Server = createServer(handler);
  await new Promise<void>((r) => server.listen(0, '127.0.0.1', r));
  const address = server.address();
  const port = typeof address === 'object' && address ? address.port : 0;
  return {
    port,
    close: () => new Promise<void>((r) => {
      server.closeAllConnections();
      server.close(() => r());
    }),
  };
}
