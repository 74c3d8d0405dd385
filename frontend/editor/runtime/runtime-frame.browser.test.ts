// The runtime-page bridge in Chromium: the real store, reducer and layout in a harness
// page, and a scripted runtime page on another loopback origin in the frame, which
// records what it receives and posts what the test tells it to.
import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';
import { createServer, type Server } from 'node:http';
import type { Browser, Frame, Page } from 'playwright-core';
import { launchChromium, servePages } from '../../../tests/browser.ts';
import { openHarness } from '../../testing/open-harness.ts';
import { runtimeStartWait } from './runtime-start.ts';

type Message = { type: string; [field: string]: unknown };
type Harness = Window['harness'];

/**
 * Serves a fake runtime page ("/fake.html") and a page that only posts ("/poster.html").
 * With `autoReport.on` the fake page reports a height for the first cell of the first update at once.
 */
async function fakeRuntime(): Promise<{ origin: string; autoHello: { on: boolean }; autoReport: { on: boolean }; loads: { count: number }; close: () => Promise<void> }> {
  const autoHello = { on: true };
  const autoReport = { on: false };
  const loads = { count: 0 };
  const server: Server = createServer((req, res) => {
    const poster = req.url?.startsWith('/poster.html');
    if (req.url?.startsWith('/fake.html')) loads.count++;
    // What holds a page's load back for a while after its script has run.
    if (req.url === '/slow') {
      setTimeout(() => res.writeHead(204).end(), 1000);
      return;
    }
    res.writeHead(200, { 'Content-Type': 'text/html' });
    res.end(`<!doctype html><body style="margin:0;height:4000px"><script>
window.received = [];
window.receivedAt = [];
window.reportedAt = null;
window.post = (m) => parent.postMessage(m, '*');
addEventListener('message', (e) => {
  if (e.source !== parent) return;
  received.push(e.data);
  receivedAt.push(Date.now());
  ${autoReport.on ? `if (e.data.type === 'update' && reportedAt === null) {
    reportedAt = Date.now();
    post({ type: 'update', statuses: [[e.data.actions[0].id, 'fulfilled']], resizes: [[e.data.actions[0].id, 20]] });
  }` : ''}
  if (e.data.type === 'hello') post({ type: 'hello' });
  if (e.data.type === 'reload') location.reload();
});
${!poster && autoHello.on ? "post({ type: 'hello' });" : ''}
</script>${req.url?.includes('slowLoad') ? '<img src="/slow">' : ''}</body>`);
  });
  await new Promise<void>((r) => server.listen(0, '127.0.0.1', r));
  const address = server.address();
  const port = typeof address === 'object' && address ? address.port : 0;
  return {
    origin: `http://127.0.0.1:${port}`,
    autoHello,
    autoReport,
    loads,
    close: () => new Promise<void>((r) => {
      server.closeAllConnections();
      server.close(() => r());
    }),
  };
}

// Every test loads the whole editor page; on a busy machine that alone can take most of a minute.
describe('runtime frame in Chromium', { timeout: 240_000 }, () => {
  let browser: Browser;
  let pages: Awaited<ReturnType<typeof servePages>>;
  let runtime: Awaited<ReturnType<typeof fakeRuntime>>;
  let other: Awaited<ReturnType<typeof fakeRuntime>>;
  let page: Page;

  beforeAll(async () => {
    [browser, pages, runtime, other] = await Promise.all([launchChromium(), servePages(), fakeRuntime(), fakeRuntime()]);
    // The first load makes the dev server bundle the page's dependencies and reload it; a
    // page caught in between can load React twice. Warm it up once, errors and all.
    const warm = await browser.newPage();
    await warm.goto(pages.url(`testing/pages/runtime-frame.html?origin=${encodeURIComponent(runtime.origin)}`), { waitUntil: 'commit', timeout: 120_000 });
    await warm.waitForFunction(() => window.harness?.notebook != null, undefined, { timeout: 120_000 }).catch(() => {});
    // The cells' own module as well, which loads once they are drawn.
    await warm.waitForFunction(() => document.querySelector('[data-cell-id]') != null, undefined, { timeout: 120_000 }).catch(() => {});
    await warm.close();
  }, 300_000);
  afterAll(async () => {
    await browser?.close();
    await Promise.all([pages?.close(), runtime?.close(), other?.close()]);
  });
  afterEach(async () => {
    expect((page as unknown as { uncaughtErrors: Error[] }).uncaughtErrors).toEqual([]);
    await page.close();
  });

  async function open({ autoHello = true, autoReport = false, query = '', prepare }: { autoHello?: boolean; autoReport?: boolean; query?: string; prepare?: (page: Page) => Promise<void> } = {}): Promise<void> {
    runtime.autoHello.on = autoHello;
    runtime.autoReport.on = autoReport;
    page = await openHarness(browser, pages.url(`testing/pages/runtime-frame.html?origin=${encodeURIComponent(runtime.origin)}${query}`), prepare);
    if (autoHello) await until(() => window.harness.connected());
  }

  const harness = <T>(run: (h: Harness, arg: unknown) => T, arg?: unknown): Promise<Awaited<T>> =>
    page.evaluate(
      ([source, value]) => new Function('h', 'arg', `return (${source})(h, arg)`)(window.harness, value),
      [run.toString(), arg] as const,
    ) as Promise<Awaited<T>>;
  const until = async (predicate: () => unknown) => {
    await page.waitForFunction(predicate, undefined, { timeout: 30_000 });
  };
  const frame = (): Frame => page.frames().find((f) => f.url().startsWith(runtime.origin))!;
  const received = async (): Promise<Message[]> => {
    // While the frame reloads there is no document to ask; ask again once it is back.
    for (let attempt = 0; ; attempt++) {
      try {
        return await frame().evaluate(() => (window as unknown as { received?: Message[] }).received ?? []);
      } catch (error) {
        if (attempt > 100) throw error;
        await new Promise((r) => setTimeout(r, 20));
      }
    }
  };
  const clearReceived = () => frame().evaluate(() => void ((window as unknown as { received: Message[] }).received = []));
  const post = (message: Message, from: Frame = frame()) =>
    from.evaluate((m) => (window as unknown as { post: (m: unknown) => void }).post(m), message);
  const waitReceived = async (predicate: (m: Message) => boolean, what: string, timeout = 10_000): Promise<Message> => {
    const deadline = Date.now() + timeout;
    for (;;) {
      const found = (await received()).find(predicate);
      if (found) return found;
      if (Date.now() > deadline) throw new Error(`the runtime page never received ${what}: ${JSON.stringify(await received()).slice(0, 1000)}`);
      await new Promise((r) => setTimeout(r, 20));
    }
  };
  const hostCalls = () => harness((h) => h.hostCalls);

  it('a runtime page that says hello gets init, the whole notebook as one update, and a retitle request', async () => {
    await open({ autoHello: false });
    expect(await page.getAttribute('iframe', 'class')).not.toMatch(/\bready\b/);
    await harness((h) => {
      h.send({ type: 'insertAfter', id: 2, mode: 'md', value: '# Three' });
      h.send({ type: 'pin', id: 1 });
      h.send({ type: 'theme', theme: 'ink' });
    });
    await until(() => window.harness.notebook!.cells.length === 3 && window.harness.notebook!.theme === 'ink');
    // The new Markdown cell's editor takes its height once its language has arrived and drawn
    // the heading; the update compared below is the one of the settled heights.
    await until(() => {
      const area = document.querySelector<HTMLElement>('[data-cell-id="3"] [data-editor-focus="cell"]');
      const cell = window.harness.notebook!.cells.find((c) => c.id === 3);
      return area?.querySelector('.cm-content [class*="tok-"]') && cell?.editorHeight === area.offsetHeight;
    });
    expect(await received()).toEqual([]);
    await post({ type: 'hello' });
    await waitReceived((m) => m.type === 'retitle', 'a retitle request');
    const messages = await received();
    expect(messages.map((m) => m.type)).toEqual(['init', 'update', 'retitle']);
    expect(messages[0]).toEqual({ type: 'init', order: 'worker', root: `${runtime.origin}/L/`, proxy: `${pages.url('/proxy')}` });
    expect(messages[1]).toEqual({ type: 'update', actions: await harness((h) => h.expectedUpdate()) });
    const actions = messages[1].actions as Message[];
    expect(actions.filter((a) => a.type === 'insert').map((a) => a.id)).toEqual([3, 2, 1]);
    expect(actions.at(-1)).toEqual({ type: 'theme', theme: 'ink' });
    expect(messages[2]).toMatchObject({ type: 'retitle', id: 1, key: expect.stringMatching(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/) });
    expect(await page.getAttribute('iframe', 'class')).toMatch(/\bready\b/);

    // The answer retitles the notebook, and the document title follows at once.
    await post({ type: 'retitle', key: messages[2].key as string, title: 'Quarterly' });
    await until(() => document.title === 'Quarterly');
    expect(await harness((h) => h.notebook!.title)).toBe('Quarterly');
  });

  // The frame is made before the cells, so that its page loads while they are built; they
  // follow its first report, or the wait for it.
  it.each([
    { case: 'a page that reports its first outputs', autoReport: true },
    { case: 'a page that never reports', autoReport: false },
  ])('the frame comes before the cells, and gets init, then the whole notebook: $case', async ({ autoReport }) => {
    await open({ autoReport });
    await until(() => window.harness.arrivals.cells !== null);
    const arrivals = await harness((h) => h.arrivals);
    const messages = await received();
    expect(messages.slice(0, 2).map((m) => m.type)).toEqual(['init', 'update']);
    // Every cell, sent before any was drawn (the heights of their editors follow as they are built).
    const inserted = (messages[1].actions as Message[]).filter((a) => a.type === 'insert').map((a) => a.id);
    expect(inserted.sort()).toEqual(await harness((h) => h.notebook!.cells.map((c) => c.id).sort()));
    const [initAt, updateAt] = await frame().evaluate(() => (window as unknown as { receivedAt: number[] }).receivedAt);
    expect(arrivals.frame).not.toBeNull();
    expect(arrivals.frame!).toBeLessThanOrEqual(initAt);
    expect(initAt).toBeLessThanOrEqual(updateAt);
    expect(arrivals.cells!).toBeGreaterThanOrEqual(updateAt);
    if (autoReport) {
      // Drawn at the first report's frames, well before the wait would have ended.
      const reportedAt = await frame().evaluate(() => (window as unknown as { reportedAt: number }).reportedAt);
      expect(arrivals.cells! - reportedAt).toBeLessThan(runtimeStartWait);
      const reported = (messages[1].actions as Message[])[0].id;
      expect(await harness((h, id) => h.notebook!.cells.find((c) => c.id === id)?.workerHeight, reported)).toBe(20);
    } else {
      expect(arrivals.cells! - arrivals.frame!).toBeGreaterThanOrEqual(runtimeStartWait - 20);
    }
  });

  // The editor page's entry starts the frame before the editor renders; the editor keeps that
  // frame, and starts its page once, whether the page said hello before the bridge listened
  // (the bridge answers that hello) or says it later. It never asks for another, which could
  // bring two hellos and start the page twice.
  it.each([
    { case: 'its page loads after the editor rendered', query: '&startedFrame' },
    { case: 'its page loaded before the editor rendered', query: '&startedFrame=loaded' },
    { case: 'its page said hello before the editor rendered, and loads after', query: `&startedFrame=hello&path=${encodeURIComponent('fake.html?slowLoad')}` },
  ])('keeps a frame started before it, loaded once and sent the notebook once: $case', async ({ query }) => {
    runtime.loads.count = 0;
    await open({ query });
    await waitReceived((m) => m.type === 'retitle', 'a retitle request');
    expect(await page.evaluate(() => [...document.querySelectorAll('iframe')].map((f) => `${f.parentElement!.id}:${f.nextElementSibling?.id}`))).toEqual(['root:editor']);
    expect(await page.getAttribute('iframe', 'class')).toMatch(/\bready\b/);
    expect(runtime.loads.count).toBe(1);
    await page.waitForTimeout(300);
    const messages = await received();
    expect(messages.map((m) => m.type)).toEqual(['init', 'update', 'retitle']);
    expect(messages[1]).toEqual({ type: 'update', actions: await harness((h) => h.expectedUpdate()) });
  });

  it('answers the runtime page before the editor renders; the editor goes on from what was sent and reported', async () => {
    runtime.loads.count = 0;
    await open({ autoReport: true, query: '&early' });
    await waitReceived((m) => m.type === 'retitle', 'a retitle request');
    expect(runtime.loads.count).toBe(1);
    expect(await page.getAttribute('iframe', 'class')).toMatch(/\bready\b/);
    // The whole notebook went once, from the start's notebook, before the store existed;
    // after it only what changed since (the heights of the editors as they are drawn).
    const messages = await received();
    expect(messages.slice(0, 3).map((m) => m.type)).toEqual(['init', 'update', 'retitle']);
    expect(messages[1]).toEqual({ type: 'update', actions: await harness((h) => h.expectedEarlyUpdate()) });
    // Its forms came from the worker (the interpreter cell's among them), as the page makes them.
    expect(await harness(async (h) => (await h.workerForms!).map((form) => form !== null))).toEqual([true, true]);
    for (const later of messages.slice(3)) expect(later.actions).toEqual((later.actions as { type: string }[]).filter((action) => action.type !== 'insert'));
    // The report that came before the store (of the update's first cell) is in its state,
    // and the cells are drawn.
    expect(await harness((h) => h.notebook!.cells.map((c) => [c.workerHeight, c.workerState]))).toEqual([[undefined, 0], [20, 1]]);
    await until(() => document.querySelector('[data-cell-id]') !== null);
    // Later changes go through the store to the same page, as one update each.
    await harness((h) => h.send({ type: 'theme', theme: 'ink' }));
    await waitReceived((m) => m.type === 'update' && JSON.stringify(m.actions).includes('ink'), 'the theme');
    expect(runtime.loads.count).toBe(1);
    // The page's requests reach the store's host, which the start made.
    await post({ type: 'interpret', id: 7, cellId: 2 });
    await waitReceived((m) => m.type === 'interpret' && m.id === 7, 'the interpret answer');
    expect(await harness((h) => h.hostCalls)).toEqual([['interpret', 'python', 'json', 'print(1)']]);
  });

  it('draws a cell that asks for the keyboard at once, with its editor focused, before any report', async () => {
    const cells = [{ id: 1, mode: 'md', value: '# Untitled', autofocus: 1 }, { id: 2, mode: 'js', value: '1' }];
    await open({ query: `&preloadCells&cells=${encodeURIComponent(JSON.stringify(cells))}` });
    await until(() => window.harness.arrivals.cells !== null);
    const arrivals = await harness((h) => h.arrivals);
    expect(arrivals.cells! - arrivals.frame!).toBeLessThan(runtimeStartWait / 2);
    await until(() => document.activeElement?.closest('[data-cell-id="1"] .cm-editor') != null);
  });

  it('keeps the notebook keys off a focused cell until its editor is there, then types into it', async () => {
    let release!: () => void;
    const held = new Promise<void>((resolve) => (release = resolve));
    const cells = [{ id: 1, mode: 'js', value: '1', autofocus: 1 }, { id: 2, mode: 'js', value: '2' }];
    await open({
      query: `&cells=${encodeURIComponent(JSON.stringify(cells))}`,
      // The cells' module is held back: the cells are asked for, and not there yet.
      prepare: async (p) => {
        await p.route('**/editor/view/cell-column.tsx*', async (route) => {
          await held;
          await route.continue();
        });
      },
    });
    // What the notebook keys would do with the focused cell: remove it, insert after it, select all.
    for (const key of ['d', 'o', 'Shift+A']) await page.keyboard.press(key);
    await page.waitForTimeout(100);
    expect(await harness((h) => h.notebook!.cells.map((c) => [c.id, c.selected]))).toEqual([[1, false], [2, false]]);
    expect(await page.$('[data-cell-id]')).toBeNull();
    release();
    await until(() => document.activeElement?.closest('[data-cell-id="1"] .cm-editor') != null);
    await page.keyboard.type('+1');
    await until(() => document.querySelector('[data-cell-id="1"] .cm-content')?.textContent?.includes('+1'));
    expect(await harness((h) => h.notebook!.cells.map((c) => c.id))).toEqual([1, 2]);
  });

  it('draws the cells as soon as a cell is focused while they wait for the first report', async () => {
    // No hello, so no report: the cells would wait for the whole wait.
    await open({ autoHello: false, query: '&preloadCells' });
    await until(() => window.harness?.dispatch != null);
    const asked = await harness((h) => {
      h.send({ type: 'focus', id: 1 });
      return Date.now();
    });
    await until(() => document.activeElement?.closest('[data-cell-id="1"] .cm-editor') != null);
    const arrivals = await harness((h) => h.arrivals);
    expect(arrivals.cells! - asked).toBeLessThan(runtimeStartWait / 2);
  });

  it('accepts only trusted messages from the frame’s own window and origin, and answers none of the others', async () => {
    await open();
    const query = (id: number) => ({ type: 'query', id, database: 'duckdb', strings: ['SELECT 1'], params: [] });
    await harness((h, src) => h.addFrame(src as string), `${other.origin}/poster.html`);
    await until(() => (document.getElementById('stray') as HTMLIFrameElement | null)?.contentWindow !== null);
    const stray = async () => {
      for (;;) {
        const f = page.frames().find((x) => x.url().startsWith(other.origin + '/poster'));
        if (f) return f;
        await new Promise((r) => setTimeout(r, 20));
      }
    };
    await (await stray()).waitForFunction(() => typeof (window as unknown as { post?: unknown }).post === 'function');
    await post(query(1), await stray());
    // A script in the editor page forging an event with the right origin and source.
    await page.evaluate((m) => {
      const frame = document.querySelector('iframe')!;
      window.dispatchEvent(new MessageEvent('message', { data: m, origin: new URL(frame.src).origin, source: frame.contentWindow }));
    }, query(2));
    await post(query(3));
    await waitReceived((m) => m.type === 'query' && m.id === 3, 'the answer to the accepted query');
    expect((await received()).filter((m) => m.type === 'query')).toEqual([{ type: 'query', id: 3, success: true }]);
    expect(await hostCalls()).toEqual([['query', 'duckdb', ['SELECT 1'], []]]);

    // The same frame after it navigated to another origin: the right source, the wrong origin.
    await frame().evaluate((url) => void (location.href = url), `${other.origin}/poster.html?moved`);
    const moved = async () => {
      for (;;) {
        const f = page.frames().find((x) => x.url().endsWith('poster.html?moved'));
        if (f) return f;
        await new Promise((r) => setTimeout(r, 20));
      }
    };
    const movedFrame = await moved();
    await movedFrame.waitForFunction(() => typeof (window as unknown as { post?: unknown }).post === 'function');
    await post({ type: 'update', resizes: [[1, 500]] }, movedFrame);
    await post(query(4), movedFrame);
    await new Promise((r) => setTimeout(r, 300));
    expect(await harness((h) => [h.notebook!.cells[0].workerHeight, h.hostCalls.length])).toEqual([undefined, 1]);
  });

  it('requests carry fresh v4 keys; an answer completes its own request only', async () => {
    await open();
    await clearReceived();
    await harness((h) => {
      h.request({ type: 'findExports', ids: [1] });
      h.request({ type: 'inspect', id: 2 });
    });
    await waitReceived((m) => m.type === 'inspect', 'the inspect request');
    const [find, inspect] = await received();
    expect(find.key).not.toBe(inspect.key);
    for (const { key } of [find, inspect]) expect(key).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
    await post({ type: 'retitle', key: 'not-a-pending-key', title: 'Stale' });
    await post({ type: 'exports', key: inspect.key as string, displays: [1], values: ['v'] });
    await post({ type: 'exports', key: inspect.key as string, displays: [2] });
    await until(() => window.harness.answers.length > 0);
    await new Promise((r) => setTimeout(r, 100));
    expect(await harness((h) => [h.answers, h.notebook!.title])).toEqual([[{ type: 'exports', key: inspect.key, displays: [1], values: ['v'] }], 'First']);
  });

  it('after a reload the runtime page is sent everything again; a request from before stays unanswered', async () => {
    await open();
    await harness((h) => h.request({ type: 'inspect', id: 1 }));
    await waitReceived((m) => m.type === 'inspect', 'the inspect request');
    await frame().evaluate(() => void ((window as unknown as { before: boolean }).before = true));
    await harness((h) => h.message({ type: 'reload' }));
    // The reloaded page says hello by itself; its list of messages starts afresh.
    for (const deadline = Date.now() + 20_000; ; ) {
      const fresh = await frame().evaluate(() => !(window as unknown as { before?: boolean }).before).catch(() => false);
      if (fresh && (await received()).some((m) => m.type === 'retitle')) break;
      if (Date.now() > deadline) throw new Error('the reloaded runtime page was never sent a retitle request');
      await new Promise((r) => setTimeout(r, 50));
    }
    const messages = await received();
    expect(messages.map((m) => m.type)).toEqual(['init', 'update', 'retitle']);
    expect(messages[1]).toEqual({ type: 'update', actions: await harness((h) => h.expectedUpdate()) });
    expect((messages[1].actions as Message[]).at(-1)).toEqual({ type: 'theme', theme: 'air' });
    expect(await harness((h) => h.answers)).toEqual([]);
  });

  it('follows each change with one update, and turns reports into actions', async () => {
    await open();
    // The cell views report their editor heights after the first render; wait until they are quiet.
    for (let count = -1; count !== (await received()).length; ) {
      count = (await received()).length;
      await new Promise((r) => setTimeout(r, 500));
    }
    await clearReceived();
    await harness((h) => h.send({ type: 'hover', id: 1 }));
    await harness((h) => h.send({ type: 'theme', theme: 'ink' }));
    await waitReceived((m) => m.type === 'update', 'an update');
    await new Promise((r) => setTimeout(r, 200));
    expect(await received()).toEqual([{ type: 'update', actions: [{ type: 'theme', theme: 'ink' }] }]);

    await post({ type: 'update', resizes: [[1, 120], [99, 5]], statuses: [[1, 'fulfilled'], [2, 'rejected']] });
    await post({ type: 'update', statuses: [[1, 'fulfilled']] });
    await post({ type: 'cacheDate', id: 2, date: new Date('2026-01-02T03:04:05Z') as unknown as string });
    await post({ type: 'background', color: 'rgb(1, 2, 3)' });
    await until(() => window.harness.notebook!.cells[1].cacheDate !== undefined && document.getElementById('root')!.style.backgroundColor !== '');
    expect(await harness((h) => h.notebook!.cells.map((c) => [c.workerHeight, c.workerState, c.cacheDate?.toISOString()]))).toEqual([
      [120, 2, undefined],
      [undefined, -1, '2026-01-02T03:04:05.000Z'],
    ]);
    expect(await page.evaluate(() => document.getElementById('root')!.style.backgroundColor)).toBe('rgb(1, 2, 3)');
  });

  // Each page load compiles the editor's modules anew, so the tables below share one page per kind.
  it('loads the TypeScript compiler only once a TypeScript cell needs it, and then sends that cell compiled', async () => {
    await open();
    await waitReceived((m) => m.type === 'update', 'the first update');
    // The dev server serves the compiler as one prebundled dependency.
    const compilerRequests = () => (page as unknown as { requestedUrls: string[] }).requestedUrls.filter((url) => /\/deps\/typescript\.js/.test(url));
    expect(compilerRequests()).toEqual([]);
    await harness((h) => h.send({ type: 'insertAfter', id: 2, mode: 'ts', value: 'const n: number = 1' }));
    const update = await waitReceived(
      (m) => m.type === 'update' && (m.actions as Message[]).some((a) => a.type === 'insert' && a.mode === 'ts'),
      'the TypeScript cell',
      // The dev server sends the whole compiler, unminified.
      60_000,
    );
    expect((update.actions as Message[]).find((a) => a.type === 'insert')).toMatchObject({ body: '() => {\nconst n = 1;\nreturn {n};\n}', outputs: ['n'] });
    expect(compilerRequests()).toHaveLength(1);
  });

  it('answers query and interpret with success, the failure text, or the text of a throw', async () => {
    await open();
    const table = [
      ['resolve', { success: true }],
      ['reject', { error: 'Notebook has not yet been saved' }],
      ['throw', { error: 'thrown at once' }],
    ] as const;
    for (const [index, [behaviour, outcome]] of table.entries()) {
      await harness((h, b) => {
        h.behaviour = b as 'resolve';
        h.hostCalls.length = 0;
      }, behaviour);
      await clearReceived();
      const id = 10 * (index + 1);
      await post({ type: 'query', id, database: 'var:db', strings: ['SELECT ', ''], params: [42] });
      await post({ type: 'interpret', id: id + 1, cellId: 2 });
      await waitReceived((m) => m.type === 'interpret', `the interpret answer (${behaviour})`);
      await waitReceived((m) => m.type === 'query', `the query answer (${behaviour})`);
      const answers = (await received()).filter((m) => m.type === 'query' || m.type === 'interpret');
      expect(answers, behaviour).toEqual(expect.arrayContaining([{ type: 'query', id, ...outcome }, { type: 'interpret', id: id + 1, ...outcome }]));
      expect(answers).toHaveLength(2);
      expect(await hostCalls()).toEqual([['query', 'var:db', ['SELECT ', ''], [42]], ['interpret', 'python', 'json', 'print(1)']]);
    }

    // A run asked for before the runtime page started again is not answered: the new page's
    // request of the same id is its own, and gets its own answer.
    await harness((h) => {
      h.behaviour = 'hold';
      h.hostCalls.length = 0;
    });
    await post({ type: 'interpret', id: 7, cellId: 2 });
    await until(() => window.harness.hostCalls.length === 1);
    await clearReceived();
    await post({ type: 'hello' });
    await waitReceived((m) => m.type === 'update', 'the update after the second hello');
    await harness((h) => h.release());
    await new Promise((r) => setTimeout(r, 300));
    expect((await received()).filter((m) => m.type === 'interpret')).toEqual([]);
    await harness((h) => void (h.behaviour = 'resolve'));
    await post({ type: 'interpret', id: 7, cellId: 2 });
    expect(await waitReceived((m) => m.type === 'interpret', 'the new page’s interpret answer')).toEqual({ type: 'interpret', id: 7, success: true });

    // A cell deleted meanwhile: the runtime page still gets its answer.
    await harness((h) => void (h.hostCalls.length = 0));
    await clearReceived();
    await post({ type: 'interpret', id: 9, cellId: 77 });
    expect(await waitReceived((m) => m.type === 'interpret', 'the interpret answer')).toEqual({ type: 'interpret', id: 9, error: 'cell not found: 77' });
    expect(await hostCalls()).toEqual([]);
  });

  describe('focus and scrolling', () => {
    // message, frame focused → what happens, in an editable notebook and in a read-only one
    const cases: [Message, boolean, string, string][] = [
      [{ type: 'escape' }, true, 'the page takes the focus back, no cell focused', 'the page takes the focus back, no cell focused'],
      [{ type: 'escape' }, false, 'nothing', 'nothing'],
      [{ type: 'focusFirst' }, true, 'a cell focused', 'nothing'],
      [{ type: 'focusLast' }, true, 'a cell focused', 'nothing'],
      [{ type: 'focusFirst' }, false, 'nothing', 'nothing'],
      [{ type: 'focusLast' }, false, 'nothing', 'nothing'],
      [{ type: 'scroll', top: 300, left: 0 }, true, 'scrolled to 300', 'scrolled to 300'],
      [{ type: 'scroll', top: 300, left: 0 }, false, 'nothing', 'nothing'],
    ];
    it.each([false, true])('read-only %s', async (readOnly) => {
      await open({ query: readOnly ? '&readOnly' : '' });
      await harness((h) => h.send({ type: 'workerResize', resizes: [[1, 3000]] }));
      for (const [[message, focused, editable, readOnlyOutcome], round] of cases.map((c, i) => [c, i] as const)) {
        const outcome = readOnly ? readOnlyOutcome : editable;
        // Back to the start: no cell focused (a focused cell's editor would take the
        // keyboard and scroll itself into view), the page at the top and focused itself.
        await page.evaluate(() => {
          window.harness.send({ type: 'focus', id: null });
          window.scrollTo(0, 0);
          document.querySelector('iframe')!.blur();
          window.focus();
        });
        if (focused) await page.evaluate(() => document.querySelector('iframe')!.focus());
        await post(message);
        // A report after it: once it has been applied, the message before it has been handled.
        await post({ type: 'update', resizes: [[2, round + 1]] });
        await page.waitForFunction((r) => window.harness.notebook!.cells[1].workerHeight === r, round + 1);
        const [focusedIds, frameFocused, scrollY] = await page.evaluate((): [number[], boolean, number] => [
          window.harness.notebook!.cells.filter((c) => c.autofocus !== 0).map((c) => c.id),
          document.activeElement === document.querySelector('iframe'),
          window.scrollY,
        ]);
        // Which cell focusFirst and focusLast pick depends on the focus history; that one is focused is what counts here.
        const expected: Record<string, [number, boolean, number]> = {
          'the page takes the focus back, no cell focused': [0, false, 0],
          nothing: [0, focused, 0],
          // The focused cell's editor then takes the keyboard and scrolls itself into view.
          'a cell focused': [1, frameFocused, scrollY],
          'scrolled to 300': [0, true, 300],
        };
        expect([focusedIds.length, frameFocused, scrollY], `${message.type}, frame focused ${focused}`).toEqual(expected[outcome]);
      }
    });
  });
});
