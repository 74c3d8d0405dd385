// The page's frames as the window draws them. The engine of the program's windows gives a
// frame from another origin that the user has not yet clicked or typed into only every
// other animation frame, so counting frames with requestAnimationFrame there would make
// every "drawn" twice as late as it is. A size observer is told of every rendering update
// that lays out a box it watches, whatever the frame's origin: each wait here changes the
// width of an empty box of its own and is over when the observer sees the change. (Not a
// `visibility: hidden` box: the engine schedules no frame for a change nothing shows.)

let box: HTMLElement | null = null;
/** Held here so that nothing but the page's end collects it. */
let observer: ResizeObserver | null = null;
/** The callbacks of the next frame. */
let waiting: (() => void)[] = [];
/** Whether the box has been changed for the next frame. */
let asked = false;
/**
 * From the observer's callback to the first task after it: the rendering update is still
 * going on, and a box changed now would be seen by this update's observer step again, as a
 * loop error, not by the next frame's.
 */
let rendering = false;

/** Calls `callback` in the next frame the page draws, once its layout is done. */
export function nextFrame(callback: () => void): void {
  waiting.push(callback);
  if (!asked && !rendering) ask();
}

function ask(): void {
  asked = true;
  if (!box) {
    box = document.createElement('div');
    box.setAttribute('aria-hidden', 'true');
    box.style.cssText = 'position: fixed; left: 0; top: 0; width: 1px; height: 1px; pointer-events: none; contain: strict';
    document.documentElement.append(box);
    // Its first observation, of the box as it was made, comes with the next frame too.
    observer = new ResizeObserver(frame);
    observer.observe(box);
    return;
  }
  // The notebook's own code may have taken it out of the document, where nothing is drawn.
  if (!box.isConnected) document.documentElement.append(box);
  box.style.width = box.style.width === '1px' ? '2px' : '1px';
}

function frame(): void {
  rendering = true;
  setTimeout(() => {
    rendering = false;
    if (!asked && waiting.length > 0) ask();
  });
  if (!asked) return;
  asked = false;
  const due = waiting;
  waiting = [];
  for (const callback of due) {
    try {
      callback();
    } catch (error) {
      reportError(error);
    }
  }
}
