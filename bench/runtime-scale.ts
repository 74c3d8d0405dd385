// Opens big notebooks in the runtime page as the editor sends them (updates of 200 new
// cells, one per task) and times each update from its post to the host page's next task,
// which is how long the shared thread is held; prints the cost of one update at 1,000,
// 10,000 and 50,000 cells (the median of the 7 updates around that size) and the time
// until every cell's height has been reported. With `--baseline REV` the runtime page of
// that git revision is built too and both are timed in turn, run by run, and the figures
// compared with it (the floor). `--engine webkit` runs the pages in WebKitGTK, the
// program's engine, instead of Chromium (it needs a display).
// Run: node bench/runtime-scale.ts [--baseline REV] [--cells 50000] [--runs 3] [--engine chromium|webkit]
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, rmSync } from 'node:fs';
import { join } from 'node:path';
import { parseArgs } from 'node:util';
import '../scripts/lib/settings-hook.ts';
import type { WebKitSession as WebKitSessionType } from '../resources/worker/testing/webkit.ts';

const { values: args } = parseArgs({
  options: {
    baseline: { type: 'string' }, cells: { type: 'string', default: '50000' }, runs: { type: 'string', default: '3' },
    engine: { type: 'string', default: 'chromium' },
  },
});
const cells = Number(args.cells);
const runs = Number(args.runs);
const sizes = [1_000, 10_000, 50_000].filter((n) => n <= cells);

const { startHarness, buildRuntimePage } = await import('../resources/worker/testing/harness.ts');
const { feedInHost, scaleNotebook, sliceSize } = await import('../resources/worker/testing/scale.ts');
const { repoRoot } = await import('../scripts/lib/settings.ts');
const { WebKitSession } = await import('../resources/worker/testing/webkit.ts');

/** The runtime page of a revision, built from that revision's own files (below the tree, so that they find its packages). */
async function buildRevision(revision: string): Promise<string> {
  const tree = join(repoRoot, 'build', 'bench-baseline', revision.replace(/[^\w.-]/g, '_'));
  rmSync(tree, { recursive: true, force: true });
  mkdirSync(tree, { recursive: true });
  const archive = execFileSync('git', ['archive', revision, 'resources/worker', 'notebook', 'scripts/lib', 'context/settings.json'], { cwd: repoRoot, maxBuffer: 1 << 30 });
  execFileSync('tar', ['-x', '-C', tree], { input: archive });
  const out = join(tree, 'out');
  const config = await import(join(tree, 'resources/worker/vite.config.ts'));
  const settings = await import(join(tree, 'scripts/lib/settings.ts'));
  const { build } = await import('vite');
  await build({ ...config.workerConfig(settings.loadSettings(), false, out), logLevel: 'error' });
  if (!existsSync(join(out, 'index.html'))) throw new Error(`no runtime page built for ${revision}`);
  return out;
}

interface Figures {
  perUpdate: number[];
  total: number;
}

const median = (values: number[]) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

const notebook = scaleNotebook(cells);
type Harness = Awaited<ReturnType<typeof startHarness>>;
type FeedTimes = Awaited<ReturnType<typeof feedInHost>>;

/** Feeds the notebook in a fresh host page; answers the feed's times and the time from the first post until every height is in. */
async function feedChromium(harness: Harness): Promise<[FeedTimes, number]> {
  const driver = await harness.open();
  try {
    await driver.start([]);
    const start = Date.now();
    const times = await driver.page.evaluate(feedInHost, [notebook.slices, harness.origin] as [unknown[][], string]);
    await driver.page.waitForFunction((n) => Object.keys((window as unknown as { workerHeight: object }).workerHeight).length >= n, cells, { timeout: 1_800_000, polling: 100 });
    return [times, Date.now() - start];
  } finally {
    await driver.close();
  }
}

let webkit: WebKitSessionType | undefined;
async function feedWebKit(harness: Harness): Promise<[FeedTimes, number]> {
  webkit ??= await WebKitSession.start();
  await webkit.navigate(harness.hostUrl);
  await webkit.waitFor('return window.messages.some((m) => m.type === "hello")');
  await webkit.run('window.send(arguments[0]); window.send({ type: "update", actions: [] });', { type: 'init', order: 'worker', root: `${harness.origin}/L/`, proxy: '' });
  const start = Date.now();
  await webkit.run(`window.fed = null; (${feedInHost.toString()})(arguments).then((times) => { window.fed = times; });`, notebook.slices, harness.origin);
  const times = await webkit.waitFor<FeedTimes>('return window.fed && Object.keys(window.workerHeight).length >= arguments[0] && window.fed', 1_800_000, cells);
  return [times, Date.now() - start];
}

async function time(harness: Harness): Promise<Figures> {
  const [times, total] = args.engine === 'webkit' ? await feedWebKit(harness) : await feedChromium(harness);
  const perUpdate = sizes.map((size) => {
    const last = Math.min(times.slices.length, Math.round(size / sliceSize) + 3);
    return median(times.slices.slice(Math.max(0, last - 7), last));
  });
  return { perUpdate, total };
}

const work = join(repoRoot, 'build', 'bench-runtime-scale');
const currentDir = join(work, 'current');
await buildRuntimePage(currentDir);
const versions: { name: string; dir: string }[] = [{ name: 'this tree', dir: currentDir }];
if (args.baseline) versions.unshift({ name: `baseline ${args.baseline}`, dir: await buildRevision(args.baseline) });

const harnesses = await Promise.all(versions.map((v) => startHarness({ workerDir: v.dir })));
const results = versions.map(() => [] as Figures[]);
try {
  for (let run = 0; run < runs; run++) {
    for (const [k, harness] of harnesses.entries()) results[k].push(await time(harness));
  }
} finally {
  await webkit?.close();
  await Promise.all(harnesses.map((h) => h.close()));
}

const summary = results.map((figures) => ({
  perUpdate: sizes.map((_, i) => median(figures.map((f) => f.perUpdate[i]))),
  total: median(figures.map((f) => f.total)),
}));
console.log(`notebook: ${cells.toLocaleString('en')} cells in updates of ${sliceSize}, in ${args.engine}; median of ${runs} runs; each figure per update is the median of the 7 updates around that size`);
for (const [k, version] of versions.entries()) {
  const { perUpdate, total } = summary[k];
  const ratio = (value: number, i: number | 'total') => (k === 0 || !args.baseline ? '' : ` (${(value / (i === 'total' ? summary[0].total : summary[0].perUpdate[i])).toFixed(2)} × baseline)`);
  console.log(`${version.name}:`);
  for (const [i, size] of sizes.entries()) console.log(`  one update at ${size.toLocaleString('en')} cells: ${perUpdate[i].toFixed(1)} ms${ratio(perUpdate[i], i)}`);
  console.log(`  open until every height is reported: ${(total / 1000).toFixed(1)} s${ratio(total, 'total')}`);
}
