// When a lazily loaded library may start: at once when no output waits to be drawn, else
// once the changed outputs count as drawn, and never later than that however often
// outputs keep changing.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

type Module = typeof import('./outputs-drawn.ts');

describe('outputsDrawn', () => {
  let frames: (() => void)[];
  let drawn: Module;

  /** Runs the frame that is due, and the tasks and promises it leads to. */
  async function frame(): Promise<void> {
    const due = frames;
    frames = [];
    for (const callback of due) callback();
    await vi.advanceTimersByTimeAsync(0);
  }

  /** How many frames until `outputsDrawn()`, asked now, resolves (at most 10). */
  async function framesUntilDrawn(changeAfterAsking = false): Promise<number> {
    let done = false;
    void drawn.outputsDrawn().then(() => (done = true));
    if (changeAfterAsking) drawn.outputChanged();
    await vi.advanceTimersByTimeAsync(0);
    let count = 0;
    while (!done && count < 10) {
      await frame();
      count++;
    }
    return count;
  }

  beforeEach(async () => {
    vi.useFakeTimers();
    frames = [];
    vi.resetModules();
    vi.doMock('./frames.ts', () => ({ nextFrame: (callback: () => void) => frames.push(callback) }));
    drawn = await import('./outputs-drawn.ts');
  });
  afterEach(() => {
    vi.doUnmock('./frames.ts');
    vi.useRealTimers();
  });

  it('resolves in the next task when no output changed', async () => {
    expect(await framesUntilDrawn()).toBe(0);
  });

  it.each([
    { case: 'changed before the ask', before: true, after: false },
    { case: 'changed later in the task of the ask (a cell settling with it)', before: false, after: true },
  ])('waits three frames for an output $case', async ({ before, after }) => {
    if (before) drawn.outputChanged();
    expect(await framesUntilDrawn(after)).toBe(3);
  });

  it('is not held back by outputs that change at every frame', async () => {
    drawn.outputChanged();
    let done = false;
    void drawn.outputsDrawn().then(() => (done = true));
    let count = 0;
    while (!done && count < 10) {
      await frame();
      drawn.outputChanged();
      count++;
    }
    expect(count).toBe(3);
    // The change in the last frame is waited for by the next ask, from then on.
    expect(await framesUntilDrawn()).toBe(3);
  });
});
