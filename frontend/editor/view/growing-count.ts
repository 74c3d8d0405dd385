// How many of a long list to render now: all of a short one, and of a long one a first
// slice that grows a slice at a time, each in a task of its own, so input, painting and
// closing the window get their turn while a big notebook appears.
import { useEffect, useState } from 'react';

/** The items rendered in the first commit, and added by each following one. */
export const renderSlice = 200;

/**
 * The number of items to render of a list of `total`; it reaches `total` a slice per
 * task, and from then on follows the list whatever its length.
 */
export function useGrowingCount(total: number): number {
  const [count, setCount] = useState(() => (total <= renderSlice ? Infinity : renderSlice));
  useEffect(() => {
    if (count === Infinity) return;
    if (count >= total) return setCount(Infinity);
    const timer = setTimeout(() => setCount((shown) => shown + renderSlice), 0);
    return () => clearTimeout(timer);
  }, [count, total]);
  return Math.min(count, total);
}
