// What typing, pointing and opening cost in the editor page, in the real program (its
// automation option, as the end-to-end tests drive it) or in Chromium (the editor's store,
// layout and bridge in the runtime-frame test page of the Vite dev server, around the
// built runtime page), on generated notebooks of mixed modes with one cell in five pinned:
// - first output drawn at 10 and 1,000 cells (program: from exec; Chromium: from the
//   page's navigation), interleaved starts, the ratio of the two;
// - one keystroke in a focused code editor at 10 and 1,000 cells: keydown to the end of
//   the page's work for it, and to the next frame drawn;
// - the page's main-thread CPU while an editor has focus and nothing happens, 1,000 cells;
// - hovering over another cell and clicking into another cell's editor at 500 editors
//   (every cell pinned): the event to the next frame drawn; beside them their floor, the
//   same pointer moves and clicks between bare code editors (the cell editor's test page:
//   as many editors, of the same cells, as the column draws here, without the page around
//   them) in the same engine (WebKitGTK's MiniBrowser for the program); the focus changes
//   twice, the first clicks of the page and as many after them, each beside its floor (the
//   MiniBrowser with the engine settings the program chooses here: see program-runs.ts).
// Medians of at least 7 samples; each row beside its goal.
// Needs a display; the program also needs the stand-ins' fixed ports:
//   unshare -n bash -c 'ip link set lo up && node --max-http-header-size=4000000 bench/editor-frames.ts --browser program [runs]'
//   node --max-http-header-size=4000000 bench/editor-frames.ts --browser chromium [runs]
// (--parts keys,pointer,first picks rows: keystrokes and idle, hover and focus, first output)
// (the header size: the Chromium test page takes its cells in its address)
import type { Browser, CDPSession, Page } from 'playwright-core';
import { launchChromium, servePages } from '../tests/browser.ts';
import { startHarness, type Harness } from '../resources/worker/testing/harness.ts';
import { sleep, type WebDriverSession } from '../tests/webdriver.ts';
import { WebKitSession } from '../resources/worker/testing/webkit.ts';
import { firstOutputAt, firstOutputMark, generatedCells, mainThreadCpuTime, median, programEngine, ratio, startProgramOn, webProcesses } from './program-runs.ts';

const args = process.argv.slice(2);
const browserName = args[args.indexOf('--browser') + 1];
if (args.indexOf('--browser') < 0 || !['program', 'chromium'].includes(browserName)) {
  throw new Error('usage: editor-frames.ts --browser program|chromium [runs]');
}
const runs = Math.max(7, Number(args.find((a) => /^\d+$/.test(a)) ?? 7));
// --parts keys,pointer,first: only these rows (all by default).
const parts = new Set((args.includes('--parts') ? args[args.indexOf('--parts') + 1] : 'keys,pointer,first').split(','));

/** One open notebook in one of the two browsers. */
interface Session {
  /** ms from the start (exec or navigation) to the first output drawn. */
  firstOutput(): Promise<number>;
  /** Runs a function body in the editor page. */
  run<T>(script: string, ...args: unknown[]): Promise<T>;
  click(selector: string): Promise<void>;
  hover(selector: string): Promise<void>;
  key(text: string): Promise<void>;
  /** Main-thread CPU time in ms of the page's process over the next `ms` ms. */
  idleCpu(ms: number): Promise<number>;
  close(): Promise<void>;
}

// Installed in the editor page: each watched event starts a sample that ends with the
// page's work (the first task after the event's own) and with the next frame drawn (the
// first task after the next animation frame's rendering).
const installProbe = `
  if (window.__probe) return;
  const probe = window.__probe = { samples: [], open: new Set() };
  // The next task, through a message to the page itself: WebKit delivers a MessageChannel's
  // messages late (1 ms at rest, up to 9 ms while the window draws), after later tasks.
  const waiting = new Map();
  let sent = 0;
  addEventListener('message', (event) => {
    const then = event.source === window && waiting.get(event.data);
    if (!then) return;
    event.stopImmediatePropagation();
    waiting.delete(event.data);
    then();
  }, true);
  const later = (then) => { const tag = '__probe ' + sent++; waiting.set(tag, then); postMessage(tag, '*'); };
  // One sample per kind at a time: a click's pointer move brings a hover of its own first.
  const watch = (type, kind) => addEventListener(type, () => {
    if (probe.open.has(kind)) return;
    probe.open.add(kind);
    const start = performance.now();
    later(() => {
      const work = performance.now() - start;
      probe.open.delete(kind);
      requestAnimationFrame(() => later(() => probe.samples.push({ kind, work, frame: performance.now() - start })));
    });
  }, true);
  watch('keydown', 'key');
  watch('mouseover', 'hover');
  watch('pointerdown', 'focus');
`;

/** One watched event: ms to the end of the page's work for it, and to the next frame drawn. */
interface Sample {
  work: number;
  frame: number;
}

async function samplesOf(session: Session, kind: string, count: number, act: (i: number) => Promise<void>): Promise<Sample[]> {
  await settle(session);
  await session.run(installProbe);
  await session.run('window.__probe.samples = []');
  const taken = () => session.run<number>(`return window.__probe.samples.filter((s) => s.kind === '${kind}').length`);
  for (let i = 0; i < count; i++) {
    await act(i);
    // The next event only once this one's frame is drawn (a slow page ends its samples late).
    const deadline = Date.now() + 60_000;
    while ((await taken()) <= i && Date.now() < deadline) await sleep(100);
    await sleep(300);
  }
  const samples = await session.run<(Sample & { kind: string })[]>('return window.__probe.samples');
  return samples.filter((s) => s.kind === kind);
}

/** Waits until the page draws frames again without delay (what opening started is done). */
async function settle(session: Session): Promise<void> {
  const deadline = Date.now() + 180_000;
  while (Date.now() < deadline) {
    const frame = await session.run<number>('const start = performance.now(); return new Promise((done) => requestAnimationFrame(() => setTimeout(() => done(performance.now() - start), 0)));');
    if (frame < 50) return;
    await sleep(250);
  }
}

const cellSelector = (id: number) => `[data-cell-id="${id}"]`;
const editorSelector = (id: number) => `${cellSelector(id)} .cm-content`;

/** Running scripts, clicks, pointer moves and keys through a WebDriver session. */
function webDriverControls(driver: WebDriverSession): Pick<Session, 'run' | 'click' | 'hover' | 'key'> {
  const element = async (selector: string) => ({ 'element-6066-11e4-a52e-4f735466cecf': await driver.find(selector, 120_000) });
  return {
    run: (script, ...rest) => driver.run(script, ...rest),
    click: (selector) => driver.click(selector, 120_000),
    hover: async (selector) => {
      await driver.command('POST', '/actions', { actions: [{ type: 'pointer', id: 'mouse', parameters: { pointerType: 'mouse' }, actions: [{ type: 'pointerMove', duration: 0, origin: await element(selector), x: 0, y: 0 }] }] });
    },
    key: (text) => driver.typeKeys(text),
  };
}

/** The same through a Playwright page. */
function pageControls(page: Page): Pick<Session, 'run' | 'click' | 'hover' | 'key'> {
  return {
    run: (script, ...rest) => page.evaluate(([body, values]) => new Function(body as string)(...(values as unknown[])), [script, rest] as const),
    click: (selector) => page.click(selector, { timeout: 120_000 }),
    hover: (selector) => page.hover(selector, { timeout: 120_000, force: true }),
    key: (text) => page.keyboard.press(text),
  };
}

// ---- the program

async function openInProgram(count: number, allPinned: boolean): Promise<Session> {
  const started = await startProgramOn(count, allPinned ? 1 : 5);
  const { program } = started;
  return {
    ...webDriverControls(program.driver),
    firstOutput: async () => (await firstOutputAt(program)) - started.started,
    idleCpu: async (ms) => {
      const pids = webProcesses(started.pid);
      const before = pids.map(mainThreadCpuTime);
      await sleep(ms);
      return pids.reduce((sum, pid, i) => sum + mainThreadCpuTime(pid) - before[i], 0);
    },
    close: () => started.stop(),
  };
}

// ---- Chromium

let chromium: { browser: Browser; pages: Awaited<ReturnType<typeof servePages>>; harness: Harness } | undefined;

async function openInChromium(count: number, allPinned: boolean): Promise<Session> {
  chromium ??= await (async () => {
    const [browser, pages, harness] = await Promise.all([launchChromium(), servePages(), startHarness()]);
    return { browser, pages, harness };
  })();
  const { browser, pages, harness } = chromium;
  const cells = generatedCells(count, allPinned ? 1 : 5);
  const page: Page = await browser.newPage({ viewport: { width: 1280, height: 900 } });
  const url = pages.url(`testing/pages/runtime-frame.html?origin=${encodeURIComponent(harness.origin)}&path=index.html&cells=${encodeURIComponent(JSON.stringify(cells))}`);
  await page.goto(url, { waitUntil: 'commit', timeout: 300_000 });
  let cdp: CDPSession | undefined;
  const taskTime = async () => {
    cdp ??= await page.context().newCDPSession(page);
    await cdp.send('Performance.enable');
    const { metrics } = await cdp.send('Performance.getMetrics');
    return (metrics.find((m) => m.name === 'TaskDuration')?.value ?? 0) * 1000;
  };
  return {
    firstOutput: async () => {
      const frame = await (await page.waitForSelector('iframe', { timeout: 300_000 })).contentFrame();
      const at = await frame!.waitForFunction((name) => {
        const mark = performance.getEntriesByName(name)[0];
        return mark ? performance.timeOrigin + mark.startTime : null;
      }, firstOutputMark, { timeout: 300_000, polling: 50 });
      return (await at.jsonValue())! - (await page.evaluate(() => performance.timeOrigin));
    },
    ...pageControls(page),
    idleCpu: async (ms) => {
      const before = await taskTime();
      await sleep(ms);
      return (await taskTime()) - before;
    },
    close: () => page.close(),
  };
}

const open = browserName === 'program' ? openInProgram : openInChromium;

// ---- the floor of the pointer rows

/** Editors the column draws at 500 pinned cells in this window, which the floor page shows. */
const floorEditors = 19;
const floorSelector = (id: number) => `#cell-${id} .cm-content`;

/** The cell editor's test page with the first `floorEditors` generated cells' editors. */
async function openFloor(): Promise<Session> {
  const cells = generatedCells(floorEditors, 1) as { id: number; mode: string; value: string }[];
  const openEditors = (list: { id: number; mode: string; value: string }[]) => {
    const { cellEditorHarness } = window as unknown as { cellEditorHarness: { open(id: number, mode: string, value: string): void } };
    for (const cell of list) cellEditorHarness.open(cell.id, cell.mode, cell.value);
  };
  if (browserName === 'chromium') {
    const { browser, pages } = chromium!;
    const page = await browser.newPage({ viewport: { width: 1280, height: 900 } });
    await page.goto(pages.url('editor/testing/pages/cell-editor.html'));
    await page.waitForFunction(() => document.body.dataset.ready === 'true', null, { timeout: 180_000 });
    await page.evaluate(openEditors, cells);
    return { ...pageControls(page), firstOutput: async () => 0, idleCpu: async () => 0, close: () => page.close() };
  }
  const pages = await servePages();
  // The engine as the program sets it up on this machine (how it paints), so that the
  // floor's frames come the same way as the program's.
  const webkit = await WebKitSession.start(programEngine ?? {});
  await webkit.navigate(pages.url('editor/testing/pages/cell-editor.html'));
  await webkit.waitFor('return document.body.dataset.ready === "true"', 180_000);
  await webkit.run(`(${openEditors.toString()})(arguments[0]);`, cells);
  return {
    ...webDriverControls(webkit),
    firstOutput: async () => 0,
    idleCpu: async () => 0,
    close: async () => {
      await webkit.close();
      await pages.close();
    },
  };
}

// ---- the rows

const rows: string[] = [];
const row = (what: string, value: string, goal: string) => {
  rows.push(`${what.padEnd(58)} ${value.padEnd(28)} ${goal}`);
  console.log(rows.at(-1));
};
const ms = (v: number) => `${v.toFixed(1)} ms`;
const frameOf = (samples: Sample[]): number => median(samples.map((s) => s.frame));
/** The median next frame with the median page work beside it. */
const timing = (samples: Sample[]): string => `${ms(frameOf(samples))} (work ${ms(median(samples.map((s) => s.work)))})`;

console.log(`${browserName}: ${runs} runs`);
// A first start, not counted: the dev server bundles the page's dependencies, files come into the page cache.
{
  const warm = await open(10, false);
  await warm.firstOutput().finally(() => warm.close());
}
// Keystrokes in the first cell's editor (pinned), then idle with that editor focused.
for (const count of parts.has('keys') ? [10, 1000] : []) {
  const session = await open(count, false);
  try {
    await session.firstOutput();
    await settle(session);
    await session.click(editorSelector(1));
    await sleep(500);
    const keys = await samplesOf(session, 'key', runs + 2, () => session.key('x'));
    const work = median(keys.map((s) => s.work));
    const frame = frameOf(keys);
    row(`keystroke, ${count} cells (${keys.length} keys): page work`, ms(work), 'goal ≤ 16 ms');
    row(`keystroke, ${count} cells: next frame drawn`, ms(frame), 'goal ≤ 33 ms');
    if (count === 1000) {
      const seconds = 5;
      const idle: number[] = [];
      for (let i = 0; i < 3; i++) idle.push(await session.idleCpu(seconds * 1000));
      row(`idle main-thread CPU, focused editor, 1,000 cells (${idle.length}× ${seconds} s)`, `${(median(idle) / (seconds * 10)).toFixed(1)} %`, 'goal ≤ 2 %');
    }
  } finally {
    await session.close();
  }
}

// Hover and focus changes at 500 editors.
if (parts.has('pointer')) {
  const session = await open(500, true);
  try {
    await session.firstOutput();
    const hovers = await samplesOf(session, 'hover', runs + 2, (i) => session.hover(editorSelector(3 + (i % 2))));
    row(`hover change, 500 editors (${hovers.length}): next frame drawn`, timing(hovers), 'goal ≤ 16 ms');
    // Clicks into two editors by turns.
    const clickEditors = (i: number) => session.click(editorSelector(3 + (i % 2)));
    const focuses = await samplesOf(session, 'focus', runs + 2, clickEditors);
    row(`focus change, 500 editors (${focuses.length}): next frame drawn`, timing(focuses), 'goal ≤ 16 ms');
    // The first clicks of a page cost more than later ones (the engine compiles the code
    // they run as it runs more often): the same clicks again, once those are behind.
    const warmFocuses = await samplesOf(session, 'focus', runs + 2, clickEditors);
    row(`  the next ${warmFocuses.length} focus changes: next frame drawn`, timing(warmFocuses), 'goal ≤ 16 ms');
    const drawn = await session.run<number>('return document.querySelectorAll(".cm-editor").length');
    if (drawn !== floorEditors) console.log(`  (the column draws ${drawn} editors here, the floor page ${floorEditors})`);
    const floor = await openFloor();
    try {
      const floorHovers = await samplesOf(floor, 'hover', runs + 2, (i) => floor.hover(floorSelector(3 + (i % 2))));
      row(`  floor: hover, ${floorEditors} bare editors: next frame drawn`, timing(floorHovers), `hover ${ratio(frameOf(hovers), frameOf(floorHovers))} the floor`);
      const clickFloorEditors = (i: number) => floor.click(floorSelector(3 + (i % 2)));
      const floorFocuses = await samplesOf(floor, 'focus', runs + 2, clickFloorEditors);
      row(`  floor: focus, ${floorEditors} bare editors: next frame drawn`, timing(floorFocuses), `focus ${ratio(frameOf(focuses), frameOf(floorFocuses))} the floor`);
      const floorWarm = await samplesOf(floor, 'focus', runs + 2, clickFloorEditors);
      row(`  floor: the next ${floorWarm.length} focus changes: next frame drawn`, timing(floorWarm), `next focus changes ${ratio(frameOf(warmFocuses), frameOf(floorWarm))} the floor`);
    } finally {
      await floor.close();
    }
  } finally {
    await session.close();
  }
}

// First output drawn, starts interleaved (last: the longest part).
const first = { 10: [] as number[], 1000: [] as number[] };
for (let run = 0; run < (parts.has('first') ? runs : 0); run++) {
  for (const count of [10, 1000] as const) {
    const session = await open(count, false);
    try {
      first[count].push(await session.firstOutput());
    } finally {
      await session.close();
    }
    console.log(`  start ${run + 1}, ${count} cells: first output ${first[count].at(-1)!.toFixed(0)} ms`);
  }
}
if (parts.has('first')) {
  const first10 = median(first[10]);
  const first1000 = median(first[1000]);
  row('first output drawn, 10 cells', ms(first10), '');
  row('first output drawn, 1,000 cells', `${ms(first1000)} = ${(first1000 / first10).toFixed(2)}× 10 cells`, 'goal ≤ 1.5×');
}

if (chromium) {
  await chromium.browser.close();
  await chromium.pages.close();
  await chromium.harness.close();
}
console.log(`\n${browserName}, medians:\n${rows.join('\n')}`);

