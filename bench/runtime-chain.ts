// On a notebook of 500 chained cells (x1 = 1, x2 = x1 + 1, …), times a modify of the
// first cell until the editor receives the last cell's "fulfilled" status, beside the
// bare cost of calling the same 500 cell functions in order: the ratio is what the
// runtime page's graph, statuses and drawing cost. Reports travel once per animation
// frame, so the first figure cannot go below about one frame.
// Run: node bench/runtime-chain.ts
import { startHarness } from '../resources/worker/testing/harness.ts';
import { insert, modify, named } from '../resources/worker/testing/cells.ts';

const cellCount = 500;
const runs = 11;

const cell = (i: number, first = 1) => (i === 1 ? named('x1', String(first)) : named(`x${i}`, `x${i - 1} + 1`, [`x${i - 1}`]));
const harness = await startHarness();
try {
  const driver = await harness.open();
  await driver.start(Array.from({ length: cellCount }, (_, k) => insert(k + 1, cell(k + 1), null, 'qvjs')));
  await driver.until(cellCount, String(cellCount));

  const updates: number[] = [];
  for (let run = 0; run < runs; run++) {
    const action = modify(1, cell(1, run + 2));
    updates.push(await driver.page.evaluate(([message, last]) => new Promise<number>((resolve) => {
      const frame = document.getElementById('frame') as HTMLIFrameElement;
      const start = performance.now();
      const onMessage = (event: MessageEvent) => {
        const statuses = (event.data?.statuses ?? []) as [number, string][];
        if (!statuses.some(([id, s]) => id === last && s === 'fulfilled')) return;
        removeEventListener('message', onMessage);
        resolve(performance.now() - start);
      };
      addEventListener('message', onMessage);
      frame.contentWindow!.postMessage({ type: 'update', actions: [message] }, '*');
    }), [action, cellCount] as const));
  }

  const bodies = Array.from({ length: cellCount }, (_, k) => cell(k + 1).body);
  const bare = await driver.frame.evaluate(([texts, expected]) => {
    const fns = texts.map((t) => (0, eval)(`(${t})`) as (v?: number) => number);
    // One chain is far below the timer's resolution: time many and divide.
    const repeats = 2000;
    const start = performance.now();
    for (let run = 0; run < repeats; run++) {
      let v: number | undefined;
      for (const fn of fns) v = fn(v);
      if (v !== expected) throw new Error('wrong chain');
    }
    return (performance.now() - start) / repeats;
  }, [bodies, cellCount] as const);

  const median = updates.sort((a, b) => a - b)[Math.floor(runs / 2)];
  console.log(`cells: ${cellCount}`);
  console.log(`modify of the first cell to the last cell's fulfilled status: ${median.toFixed(1)} ms (median of ${runs})`);
  console.log(`bare calls of the ${cellCount} cell functions in order: ${bare.toFixed(3)} ms (mean of 2,000 chains)`);
  console.log(`overhead ratio: ${(median / Math.max(bare, 0.001)).toFixed(0)}×`);
} finally {
  await harness.close();
}
