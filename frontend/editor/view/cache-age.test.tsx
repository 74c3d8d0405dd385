// @vitest-environment jsdom
import { act } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { render } from '../../shared/testing/render.tsx';
import { CacheAge, cacheAgeDelay, cacheAgeText } from './cache-age.tsx';

const s = 1000;
const min = 60 * s;
const h = 60 * min;

describe('cacheAgeText', () => {
  it.each([
    [0, '<1m ago'],
    [29 * s, '<1m ago'],
    [30 * s, '1m ago'],
    [89 * s, '1m ago'],
    [90 * s, '2m ago'],
    [150 * s, '3m ago'],
    [12 * min, '12m ago'],
    [44 * min + 40 * s, '45m ago'],
    [45 * min, '1h ago'],
    [100 * min, '2h ago'],
    [30 * h, '1d ago'],
    [36 * h, '2d ago'],
    [-2 * h, 'in 2h'],
    [-10 * s, 'in <1m'],
  ])('%i ms back reads %s', (d, text) => {
    expect(cacheAgeText(d)).toBe(text);
  });
});

describe('cacheAgeDelay', () => {
  it.each([
    [10 * s, 20 * s],
    [60 * s, 30 * s],
    [150 * s, 30 * s],
    [170 * s, 10 * s],
    [50 * min, 10 * min],
    [30 * h, 30 * min],
  ])('at %i ms the next change can come after %i ms', (d, delay) => {
    expect(cacheAgeDelay(d)).toBe(delay);
  });

  it('counts down to the next boundary of a time ahead, not to the time itself', () => {
    // "in 2h" turns into "1h" as soon as less than 90 minutes are left.
    expect(cacheAgeDelay(-2 * h)).toBeLessThanOrEqual(30 * min + 1);
    let d = -2 * h;
    while (cacheAgeText(d) === 'in 2h') d += cacheAgeDelay(d);
    expect([d, cacheAgeText(d)]).toEqual([-90 * min + 1, 'in 1h']);
    while (cacheAgeText(d) !== '<1m ago') d += cacheAgeDelay(d);
    expect(d).toBe(0);
  });

  it('never waits past a change of the text', () => {
    for (let d = -3 * h; d < 50 * h; d += 7919) {
      const delay = cacheAgeDelay(d);
      expect(delay).toBeGreaterThan(0);
      expect(cacheAgeText(d + delay - 1)).toBe(cacheAgeText(d));
    }
  });
});

describe('CacheAge', () => {
  beforeEach(() => {
    vi.useFakeTimers();
    vi.setSystemTime(new Date('2026-03-01T12:00:00Z'));
  });
  afterEach(() => vi.useRealTimers());

  it('keeps its text current with one timer at a time and stops when it goes away', async () => {
    const date = new Date(Date.now() - 20 * s);
    const view = await render(<CacheAge date={date} />);
    expect(view.container.textContent).toBe('<1m ago');
    expect(vi.getTimerCount()).toBe(1);
    await act(async () => vi.advanceTimersByTime(10 * s - 1));
    expect(view.container.textContent).toBe('<1m ago');
    await act(async () => vi.advanceTimersByTime(1));
    expect(view.container.textContent).toBe('1m ago');
    expect(vi.getTimerCount()).toBe(1);
    await act(async () => vi.advanceTimersByTime(60 * s));
    expect(view.container.textContent).toBe('2m ago');
    await view.unmount();
    expect(vi.getTimerCount()).toBe(0);
  });
});
