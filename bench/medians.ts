// Timing of benchmark actions: each action runs in turn, after a warm-up round, with a
// garbage collection before each run (when node runs with --expose-gc).

/** The median time in milliseconds of each named action over `runs` runs. */
export function medians(actions: Record<string, () => unknown>, runs: number): Record<string, number> {
  const gc = (globalThis as { gc?: () => void }).gc ?? (() => {});
  const times: Record<string, number[]> = {};
  for (let run = -1; run < runs; run++) {
    for (const [name, action] of Object.entries(actions)) {
      gc();
      const start = performance.now();
      action();
      if (run >= 0) (times[name] ??= []).push(performance.now() - start);
    }
  }
  return Object.fromEntries(Object.entries(times).map(([name, t]) => [name, t.sort((a, b) => a - b)[Math.floor(runs / 2)]]));
}
