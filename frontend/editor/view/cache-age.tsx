// The age of a cached result as a short text ("3m ago", "in 2h") that keeps itself current
// with one timer to the next moment its text can change, never a fixed tick.
import { useEffect, useReducer } from 'react';

const second = 1000;
const minute = 60 * second;
const hour = 60 * minute;
const day = 24 * hour;

/** The text for d = now − t in milliseconds: "in …" for a time ahead, "… ago" otherwise. */
export function cacheAgeText(d: number): string {
  const span = spanText(Math.abs(d));
  return d < 0 ? 'in ' + span : span + ' ago';
}

/** Milliseconds from now until `cacheAgeText(d)` can next change. */
export function cacheAgeDelay(d: number): number {
  if (d < 0) {
    // The span shrinks towards the time: its text changes once it drops below a boundary.
    const a = -d;
    const boundary = lastBoundaryAtOrBelow(a);
    return boundary === 0 ? a : a - boundary + 1;
  }
  return nextBoundaryAbove(d) - d;
}

/** The age of `date`, kept current. */
export function CacheAge({ date }: { readonly date: Date }) {
  const time = date.getTime();
  const [tick, rerender] = useReducer((n: number) => n + 1, 0);
  useEffect(() => {
    const timer = setTimeout(rerender, cacheAgeDelay(Date.now() - time));
    return () => clearTimeout(timer);
  }, [time, tick]);
  return <>{cacheAgeText(Date.now() - time)}</>;
}

function spanText(a: number): string {
  if (a < 30 * second) return '<1m';
  if (a < 90 * second) return '1m';
  if (a < 45 * minute) return roundHalfUp(a / minute) + 'm';
  if (a < 90 * minute) return '1h';
  if (a < day) return roundHalfUp(a / hour) + 'h';
  if (a < 36 * hour) return '1d';
  return roundHalfUp(a / day) + 'd';
}

function roundHalfUp(x: number): number {
  return Math.floor(x + 0.5);
}

// Every boundary of the texts above lies on 30 s, 90 s, a multiple of 30 s below 45 min,
// 45 min, or a multiple of 30 min beyond; a few of these change nothing, which is harmless.
function nextBoundaryAbove(a: number): number {
  if (a < 30 * second) return 30 * second;
  if (a < 90 * second) return 90 * second;
  if (a < 45 * minute) return (Math.floor(a / (30 * second)) + 1) * 30 * second;
  return (Math.floor(a / (30 * minute)) + 1) * 30 * minute;
}

function lastBoundaryAtOrBelow(a: number): number {
  if (a < 30 * second) return 0;
  if (a < 90 * second) return 30 * second;
  if (a < 45 * minute) return Math.max(90 * second, Math.floor(a / (30 * second)) * 30 * second);
  return Math.max(45 * minute, Math.floor(a / (30 * minute)) * 30 * minute);
}
