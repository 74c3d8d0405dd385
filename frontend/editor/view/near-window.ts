// Which cell areas are near the window: one observer for the page, so that code editors
// are built where the user can see them (and a screen's height around) and not for the
// thousands of cells further away.
/** How far beyond the window an area still counts as near. */
export const nearWindowMargin = '100% 0px';

/**
 * Calls `report` with whether the element is near the window, first soon after it is
 * observed and then at every change; the returned function stops that.
 */
export function observeNearWindow(element: Element, report: (near: boolean) => void): () => void {
  // Pages without the observer (tests in a simulated document) see every area as near.
  if (typeof IntersectionObserver === 'undefined') {
    report(true);
    return () => {};
  }
  observer ??= new IntersectionObserver(
    (entries) => {
      for (const entry of entries) reporters.get(entry.target)?.(entry.isIntersecting);
    },
    { rootMargin: nearWindowMargin },
  );
  reporters.set(element, report);
  observer.observe(element);
  // Observations are taken when a frame is drawn; a page with nothing else to draw would
  // otherwise leave new areas unreported.
  if (!frameAsked) {
    frameAsked = true;
    requestAnimationFrame(() => (frameAsked = false));
  }
  return () => {
    reporters.delete(element);
    observer?.unobserve(element);
  };
}

/** The height a code editor of this text is likely to take: 21 pixels a line and its padding. */
export function estimatedEditorHeight(value: string): number {
  let lines = 1;
  for (let at = value.indexOf('\n'); at >= 0; at = value.indexOf('\n', at + 1)) lines++;
  return lines * lineHeight + padding;
}

const lineHeight = 21;
const padding = 8;

const reporters = new Map<Element, (near: boolean) => void>();
let observer: IntersectionObserver | null = null;
let frameAsked = false;
