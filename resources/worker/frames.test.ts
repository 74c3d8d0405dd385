// @vitest-environment jsdom
// The frames as a size observer sees them: each wait ends in the next rendering update,
// a wait asked for inside one (from a callback or a promise it settles) ends in the update
// after it, and no box is ever changed while the observer step runs, which the engine would
// report as a loop error.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

/** A stand-in for the engine's size observers and the rendering updates that run them. */
class Engine {
  observers: { callback: ResizeObserverCallback; targets: Map<Element, string> }[] = [];
  loopErrors = 0;

  install(): void {
    const engine = this;
    vi.stubGlobal('ResizeObserver', class {
      private readonly entry;
      constructor(callback: ResizeObserverCallback) {
        this.entry = { callback, targets: new Map<Element, string>() };
        engine.observers.push(this.entry);
      }
      observe(target: Element) {
        // A new observation is always delivered once.
        this.entry.targets.set(target, '');
      }
      unobserve() {}
      disconnect() {}
    });
  }

  /** One rendering update: observers of changed boxes are called, then the microtasks run. */
  async render(): Promise<void> {
    const size = (target: Element) => (target as HTMLElement).style.cssText;
    for (const observer of this.observers) {
      // A box out of the document is not laid out, so its observers hear nothing of it.
      const changed = [...observer.targets].filter(([target, seen]) => target.isConnected && size(target) !== seen).map(([target]) => target);
      if (changed.length === 0) continue;
      for (const target of changed) observer.targets.set(target, size(target));
      observer.callback([], observer as unknown as ResizeObserver);
    }
    for (let i = 0; i < 10; i++) await Promise.resolve();
    for (const observer of this.observers) {
      if ([...observer.targets].some(([target, seen]) => size(target) !== seen)) this.loopErrors++;
    }
    // The tasks after the update.
    await vi.advanceTimersByTimeAsync(0);
  }
}

describe('nextFrame', () => {
  let engine: Engine;
  let nextFrame: typeof import('./frames.ts').nextFrame;
  let reported: unknown[];

  beforeEach(async () => {
    vi.useFakeTimers();
    engine = new Engine();
    engine.install();
    reported = [];
    vi.stubGlobal('reportError', (error: unknown) => reported.push(error));
    vi.resetModules();
    ({ nextFrame } = await import('./frames.ts'));
  });
  afterEach(() => {
    vi.unstubAllGlobals();
    vi.useRealTimers();
    document.documentElement.querySelectorAll('[aria-hidden]').forEach((box) => box.remove());
  });

  it('runs what one task asks for together in the next frame, again after idle frames', async () => {
    for (const round of [1, 2]) {
      const ran: string[] = [];
      nextFrame(() => ran.push('a'));
      nextFrame(() => ran.push('b'));
      expect(ran).toEqual([]);
      await engine.render();
      expect(ran, `round ${round}`).toEqual(['a', 'b']);
      await engine.render();
      await engine.render();
      expect(ran).toEqual(['a', 'b']);
    }
    expect(engine.loopErrors).toBe(0);
  });

  it.each([
    { case: 'from the callback', ask: (then: () => void) => nextFrame(then) },
    { case: 'from a promise the callback settles', ask: (then: () => void) => void Promise.resolve().then(() => nextFrame(then)) },
  ])('waits for the frame after this one when asked $case, without a loop error', async ({ ask }) => {
    const frames: number[] = [];
    let frame = 0;
    const chain = (left: number) => () => {
      frames.push(frame);
      if (left > 1) ask(chain(left - 1));
    };
    nextFrame(chain(4));
    for (frame = 1; frame <= 6; frame++) await engine.render();
    expect(frames).toEqual([1, 2, 3, 4]);
    expect(engine.loopErrors).toBe(0);
  });

  it('still counts frames after the page\'s own code emptied the document', async () => {
    const ran: number[] = [];
    nextFrame(() => ran.push(1));
    await engine.render();
    document.documentElement.replaceChildren(document.createElement('body'));
    nextFrame(() => ran.push(2));
    await engine.render();
    expect(ran).toEqual([1, 2]);
  });

  it('runs every callback of a frame when one throws, and reports the error', async () => {
    const ran: string[] = [];
    const failure = new Error('in a frame');
    nextFrame(() => ran.push('before'));
    nextFrame(() => {
      throw failure;
    });
    nextFrame(() => ran.push('after'));
    await engine.render();
    expect(ran).toEqual(['before', 'after']);
    expect(reported).toEqual([failure]);
  });
});
