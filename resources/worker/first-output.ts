// Outside release builds the page marks when its first output has been drawn, so that a
// start-up can be timed from outside through the automation session: a performance mark
// named "first output drawn", in this page's clock.
import { settings } from 'virtual:settings';
import { nextFrame } from './frames.ts';

let marked = settings.releaseBuild;

/** An output box has taken height: the frame after the next has drawn it. */
export function outputShown(): void {
  if (marked) return;
  marked = true;
  nextFrame(() => nextFrame(() => performance.mark('first output drawn')));
}
