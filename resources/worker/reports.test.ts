// When the reports go: the first after a start once the outputs drawn by then are on
// screen (the editor builds its cells when it arrives), every later one at the next frame.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { PageUpdateMessage } from '@quorvalent/notebook/runtime-protocol';

describe('Reporter', () => {
  let frames: (() => void)[];
  let posted: PageUpdateMessage[];
  let reporter: import('./reports.ts').Reporter;
  let drawn: typeof import('./outputs-drawn.ts');

  /** Runs frames until a message is posted (at most 10); how many it took. */
  async function framesUntilPosted(): Promise<number> {
    const before = posted.length;
    await vi.advanceTimersByTimeAsync(0);
    let count = 0;
    while (posted.length === before && count < 10) {
      const due = frames;
      frames = [];
      for (const callback of due) callback();
      await vi.advanceTimersByTimeAsync(0);
      count++;
    }
    return count;
  }

  beforeEach(async () => {
    vi.useFakeTimers();
    frames = [];
    posted = [];
    vi.resetModules();
    vi.doMock('./frames.ts', () => ({ nextFrame: (callback: () => void) => frames.push(callback) }));
    drawn = await import('./outputs-drawn.ts');
    const { Reporter } = await import('./reports.ts');
    reporter = new Reporter((message) => posted.push(message), () => 20);
  });
  afterEach(() => {
    vi.doUnmock('./frames.ts');
    vi.useRealTimers();
  });

  it.each([
    { case: 'with an output drawn meanwhile', changed: true, frames: 3 },
    { case: 'with nothing to draw', changed: false, frames: 0 },
  ])('sends the first report once the outputs are on screen ($case), the next at the next frame, and waits again after a reset', async ({ changed, frames: first }) => {
    for (const round of [1, 2]) {
      reporter.status(1, 'pending');
      reporter.status(1, 'fulfilled');
      if (changed) drawn.outputChanged();
      expect(await framesUntilPosted()).toBe(first);
      expect(posted.at(-1)).toEqual({ type: 'update', resizes: [[1, 20]], statuses: [[1, 'pending'], [1, 'fulfilled']] });
      reporter.resize(1, 30);
      if (changed) drawn.outputChanged();
      expect(await framesUntilPosted()).toBe(1);
      expect(posted.at(-1)).toEqual({ type: 'update', resizes: [[1, 30]] });
      expect(posted).toHaveLength(2 * round);
      // Starting afresh once the frames still due have run.
      await framesUntilPosted();
      reporter.reset();
    }
  });
});
