// When what the output boxes show has been drawn, by the rule of the first-output mark
// (first-output.ts): the size observer sees a changed box in the frame that lays it out
// and paints it, and the box counts as drawn two frames after that one.
import { nextFrame } from './frames.ts';

/** Frames from a change of an output box until it counts as drawn. */
const framesToDrawn = 3;

let drawing: Promise<void> | null = null;

/** An output box's content changed. */
export function outputChanged(): void {
  drawing ??= new Promise((resolve) => {
    let frames = 0;
    const frame = () => {
      if (++frames < framesToDrawn) return void nextFrame(frame);
      drawing = null;
      resolve();
    };
    nextFrame(frame);
  });
}

/**
 * Resolves once the outputs changed so far, including those of cells settling in this
 * task, have been drawn; in the next task when there are none.
 */
export function outputsDrawn(): Promise<void> {
  return new Promise<void>((resolve) => setTimeout(resolve)).then(() => drawing ?? undefined);
}
