// Cold start of the real program against the floor, a bare GTK 3 + WebKitGTK 4.1 window
// (bench/native/bare_window: a page with a module script from a custom scheme). The
// program (build tree bin/, started signed in through its automation option on a new
// 10-cell notebook) is timed from its exec to the runtime page's first output drawn; the
// bare window (on a session bus of its own, as the program) from its exec to load-finished
// and to its text drawn. Then the peak resident size of each UI process, 2 s after that.
// Interleaved runs (the first round not counted), medians. Also what the thread of the pages
// (each web process's main thread) has used on the CPU, and its page faults, by the program's
// first output and by the bare window's text drawn.
// Without a GPU the program sets the engine to paint on the CPU and to draw its frames
// without DMA-BUF buffers (src/shell/gtk); each round then also times the bare window with
// those settings, the floor of the same engine configuration.
// With --trace the program also writes its start-up steps (QV_STARTUP_TRACE) and the two
// pages' performance marks are read: the median time of each step from exec, and the
// share of the whole that the stretch before it takes.
// With --cells N the notebook has N generated cells instead of 10.
// With --baseline DIR another build tree's program (e.g. one of an earlier commit) is started
// in each round too, before or after this one by turns, and compared with it.
// Needs a display and the stand-ins' fixed ports, so run it in a network namespace:
//   unshare -n bash -c 'ip link set lo up && node bench/cold-start.ts [runs] [--cells N] [--trace] [--baseline DIR]'
import { loadavg } from 'node:os';
import { resolve } from 'node:path';
import { parseArgs } from 'node:util';
import { firstOutputAt, mainThreadUse, median, peakRss, programEngine, ratio, runBareWindow, startProgramOn, webProcesses, type ProgramRun, type ThreadUse } from './program-runs.ts';

const { values: options, positionals } = parseArgs({
  options: { trace: { type: 'boolean', default: false }, baseline: { type: 'string' }, cells: { type: 'string', default: '10' } },
  allowPositionals: true,
});
const trace = options.trace;
const baselineDir = options.baseline === undefined ? null : resolve(options.baseline);
const runs = Number(positionals[0] ?? 7);
const cells = Number(options.cells);
const lingerMs = 2000;
if (!process.env.DISPLAY) throw new Error('cold-start: needs a display (DISPLAY), e.g. an Xvfb of its own');

/** The steps of one start, ms from exec, in the order they are reported. */
type Steps = Map<string, number>;

/** The program's own steps (its trace lines) and the pages' marks, as ms from exec. */
async function stepsOf(started: ProgramRun): Promise<Steps> {
  const steps: Steps = new Map();
  const add = (name: string, at: number) => {
    if (!steps.has(name)) steps.set(name, at - started.started);
  };
  for (const line of started.program.output) {
    const traced = /^startup-trace ([\d.]+) (.*)$/.exec(line);
    if (!traced) continue;
    // One name per kind of step: the labels of editor windows differ from run to run.
    const name = traced[2].replace(/editor-[0-9a-f-]{36}/, 'editor');
    if (/^(call|answer) editor (load|get_worker_config|get_agent_origin|is_notebook_trusted)$/.test(name) || !/^(call|answer|serving) /.test(name))
      add(name, Number(traced[1]));
    else if (name === 'serving /index.html') add('runtime page served', Number(traced[1]));
  }
  const marks = `return { origin: performance.timeOrigin, marks: performance.getEntriesByType('mark').map((m) => [m.name, m.startTime]) };`;
  const page = await started.program.driver.run<{ origin: number; marks: [string, number][] }>(marks);
  for (const [name, at] of page.marks) add(`editor page: ${name}`, page.origin + at);
  await started.program.driver.switchToFrame('iframe', 30_000);
  try {
    const frame = await started.program.driver.run<{ origin: number; marks: [string, number][] }>(marks);
    add('runtime page: navigation', frame.origin);
    for (const [name, at] of frame.marks) add(`runtime page: ${name}`, frame.origin + at);
  } finally {
    await started.program.driver.switchToFrame(null);
  }
  return steps;
}

/**
 * Reads, every few ms, what the thread of the pages (the main thread of the program's web
 * process, which the editor page and the runtime page share) has used; `stop(at)` gives the
 * last reading taken by the Unix time `at`, null when none was.
 */
function sampleMainThread(programPid: number): { stop: (at: number) => ThreadUse | null } {
  const samples: { at: number; use: ThreadUse }[] = [];
  let pageProcess: number | undefined;
  const timer = setInterval(() => {
    try {
      pageProcess ??= webProcesses(programPid)[0];
      if (pageProcess !== undefined) samples.push({ at: Date.now(), use: mainThreadUse(pageProcess) });
    } catch {
      // the process has ended: read the next one found
      pageProcess = undefined;
    }
  }, 4);
  return {
    stop: (at) => {
      clearInterval(timer);
      return samples.findLast((sample) => sample.at <= at)?.use ?? null;
    },
  };
}

/** One start of the program of `buildTree` (this one's when null) to its first output drawn, and its peak size. */
async function startOnce(buildTree: string | null, withTrace: boolean): Promise<{ output: number; rss: number; steps: Steps | null; page: ThreadUse | null }> {
  const own = process.env.QV_E2E_BUILD_DIR;
  if (buildTree) process.env.QV_E2E_BUILD_DIR = buildTree;
  let started: ProgramRun;
  try {
    started = await startProgramOn(cells, 5, withTrace ? { QV_STARTUP_TRACE: '1' } : undefined);
  } finally {
    if (own === undefined) delete process.env.QV_E2E_BUILD_DIR;
    else process.env.QV_E2E_BUILD_DIR = own;
  }
  try {
    const sampler = sampleMainThread(started.pid);
    const drawn = await firstOutputAt(started.program);
    const page = sampler.stop(drawn);
    const steps = withTrace ? await stepsOf(started) : null;
    await new Promise((r) => setTimeout(r, Math.max(0, drawn + lingerMs - Date.now())));
    return { output: drawn - started.started, rss: peakRss(started.pid), steps, page };
  } finally {
    await started.stop();
  }
}

const bare = { loaded: [] as number[], drawn: [] as number[], rss: [] as number[], page: [] as ThreadUse[] };
const sameEngine = { loaded: [] as number[] };
const program = { output: [] as number[], rss: [] as number[], page: [] as ThreadUse[] };
const baseline = { output: [] as number[] };
const traced: Steps[] = [];
const loads: number[] = [];
for (let run = -1; run < runs; run++) {
  const floor = await runBareWindow(lingerMs);
  const floorSameEngine = programEngine ? await runBareWindow(0, programEngine) : null;
  // The two programs take turns at going first, so that neither always follows the floor.
  const baselineFirst = run % 2 === 0;
  let base = baselineDir && baselineFirst ? await startOnce(baselineDir, false) : null;
  const { output, rss, steps, page } = await startOnce(null, trace);
  if (baselineDir && !baselineFirst) base = await startOnce(baselineDir, false);
  // The first round only brings the files into the page cache.
  if (run < 0) continue;
  loads.push(loadavg()[0]);
  bare.loaded.push(floor.loaded);
  bare.drawn.push(floor.drawn);
  bare.rss.push(floor.peakRssKb);
  if (floor.page) bare.page.push(floor.page);
  if (floorSameEngine) sameEngine.loaded.push(floorSameEngine.loaded);
  program.output.push(output);
  program.rss.push(rss);
  if (page) program.page.push(page);
  if (steps) traced.push(steps);
  if (base) baseline.output.push(base.output);
  console.log(`run ${run + 1}: bare loaded ${floor.loaded.toFixed(0)} ms, drawn ${floor.drawn.toFixed(0)} ms, ${floor.peakRssKb} kB; ` +
    (base ? `baseline first output ${base.output.toFixed(0)} ms; ` : '') +
    `program first output ${program.output.at(-1)!.toFixed(0)} ms, ${program.rss.at(-1)} kB`);
}

const floorLoaded = median(bare.loaded);
const floorDrawn = median(bare.drawn);
const output = median(program.output);
console.log(`\ncold start, ${cells}-cell notebook, medians of ${runs} interleaved runs (1-minute load average ${Math.min(...loads).toFixed(1)}–${Math.max(...loads).toFixed(1)})`);
console.log(`bare window: load finished ${floorLoaded.toFixed(0)} ms, text drawn ${floorDrawn.toFixed(0)} ms`);
console.log(`program: first output drawn ${output.toFixed(0)} ms = ${ratio(output, floorLoaded)} the floor (load finished; goal ≤ 1.3×), ${ratio(output, floorDrawn)} the bare text drawn`);
if (sameEngine.loaded.length) {
  const loaded = median(sameEngine.loaded);
  console.log(`bare window with the program's engine settings (${Object.keys(programEngine!).join(', ')}): load finished ${loaded.toFixed(0)} ms; the program ${ratio(output, loaded)} that`);
}
if (baselineDir) {
  const baseOutput = median(baseline.output);
  console.log(`baseline (${baselineDir}): first output drawn ${baseOutput.toFixed(0)} ms = ${ratio(baseOutput, floorLoaded)} the floor; this program ${ratio(output, baseOutput)} the baseline`);
}
const floorRss = median(bare.rss);
const rss = median(program.rss);
console.log(`UI-process peak RSS: program ${(rss / 1024).toFixed(1)} MB, bare window ${(floorRss / 1024).toFixed(1)} MB = ${ratio(rss, floorRss)} (goal ≤ 1.2×)`);
// The thread of the pages (the web process's main thread) does most of a start's work; the
// kernel's part of it is mostly page faults. Medians, each beside the bare window's page
// thread by its text drawn (CPU time in the kernel's 10 ms ticks).
if (program.page.length && bare.page.length) {
  const of = (uses: ThreadUse[], field: keyof ThreadUse) => median(uses.map((use) => use[field]));
  const figure = (what: string, field: keyof ThreadUse, unit: string) =>
    `${what} ${of(program.page, field)}${unit} against ${of(bare.page, field)}${unit} (${ratio(of(program.page, field), of(bare.page, field))})`;
  console.log(`the pages' thread by the first output drawn, against the bare window's by its text drawn: ` +
    `${figure('CPU in its own code', 'user', ' ms')}, ${figure('in the kernel', 'system', ' ms')}, ${figure('minor page faults', 'minorFaults', '')}`);
}

if (traced.length) {
  // Steps in the order of their medians; each with the share of the stretch since the step before.
  const names = [...new Set(traced.flatMap((steps) => [...steps.keys()]))];
  const medians = names.map((name) => ({ name, at: median(traced.flatMap((steps) => (steps.has(name) ? [steps.get(name)!] : []))) }))
    .sort((a, b) => a.at - b.at);
  console.log(`\nstart-up steps, medians of ${traced.length} runs (ms from exec; share of the ${output.toFixed(0)} ms since the step before):`);
  let before = 0;
  for (const { name, at } of medians) {
    console.log(`${at.toFixed(0).padStart(7)}  ${(((at - before) / output) * 100).toFixed(0).padStart(3)}%  ${name}`);
    before = at;
  }
}
