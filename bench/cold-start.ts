// Cold start of the real program against the floor, a bare GTK 3 + WebKitGTK 4.1 window
// (bench/native/bare_window: a page with a module script from a custom scheme). The
// program (build tree bin/, started signed in through its automation option on a new
// 10-cell notebook) is timed from its exec to the runtime page's first output drawn; the
// bare window (on a session bus of its own, as the program) from its exec to load-finished
// and to its text drawn. Then the peak resident size of each UI process, 2 s after that.
// Interleaved runs (the first round not counted), medians.
// Needs a display and the stand-ins' fixed ports, so run it in a network namespace:
//   unshare -n bash -c 'ip link set lo up && node bench/cold-start.ts [runs]'
import { firstOutputAt, median, peakRss, ratio, runBareWindow, startProgramOn } from './program-runs.ts';

const runs = Number(process.argv[2] ?? 7);
const cells = 10;
const lingerMs = 2000;
if (!process.env.DISPLAY) throw new Error('cold-start: needs a display (DISPLAY), e.g. an Xvfb of its own');

const bare = { loaded: [] as number[], drawn: [] as number[], rss: [] as number[] };
const program = { output: [] as number[], rss: [] as number[] };
for (let run = -1; run < runs; run++) {
  const floor = await runBareWindow(lingerMs);
  const started = await startProgramOn(cells);
  let output: number;
  let rss: number;
  try {
    const drawn = await firstOutputAt(started.program);
    output = drawn - started.started;
    await new Promise((r) => setTimeout(r, Math.max(0, drawn + lingerMs - Date.now())));
    rss = peakRss(started.pid);
  } finally {
    await started.stop();
  }
  // The first round only brings the files into the page cache.
  if (run < 0) continue;
  bare.loaded.push(floor.loaded);
  bare.drawn.push(floor.drawn);
  bare.rss.push(floor.peakRssKb);
  program.output.push(output);
  program.rss.push(rss);
  console.log(`run ${run + 1}: bare loaded ${floor.loaded.toFixed(0)} ms, drawn ${floor.drawn.toFixed(0)} ms, ${floor.peakRssKb} kB; ` +
    `program first output ${program.output.at(-1)!.toFixed(0)} ms, ${program.rss.at(-1)} kB`);
}

const floorLoaded = median(bare.loaded);
const floorDrawn = median(bare.drawn);
const output = median(program.output);
console.log(`\ncold start, ${cells}-cell notebook, medians of ${runs} interleaved runs`);
console.log(`bare window: load finished ${floorLoaded.toFixed(0)} ms, text drawn ${floorDrawn.toFixed(0)} ms`);
console.log(`program: first output drawn ${output.toFixed(0)} ms = ${ratio(output, floorLoaded)} the floor (load finished; goal ≤ 1.3×), ${ratio(output, floorDrawn)} the bare text drawn`);
const floorRss = median(bare.rss);
const rss = median(program.rss);
console.log(`UI-process peak RSS: program ${(rss / 1024).toFixed(1)} MB, bare window ${(floorRss / 1024).toFixed(1)} MB = ${ratio(rss, floorRss)} (goal ≤ 1.2×)`);
