// Keyboard, links and focus inside the frame that the editor page takes over: links
// open in the user's browser instead of in the frame (and forms never navigate it),
// except download links of this page's own data, which the browser saves through the
// window's download handler; Escape (when no output uses it) and the notebook's focus
// chords return to the editor, and a focused element that lies outside the editor
// window's view asks the editor to scroll to it.

/** Installs the listeners; `post` sends a message to the editor page. */
export function installInteraction(post: (message: { type: string; [field: string]: unknown }) => void): void {
  const onLink = (event: MouseEvent) => {
    // SVG links (Graphviz writes its node and edge links so) name their address in xlink:href.
    const link = (event.target as Element | null)?.closest?.('a[href], a[*|href]') as HTMLAnchorElement | SVGAElement | null;
    if (!link) return;
    const href = link instanceof SVGAElement ? new URL(link.href.baseVal, document.baseURI).href : link.href;
    if (event.type === 'click' && isPlainClick(event) && isOwnDownload(link, href)) return;
    event.preventDefault();
    // In-page anchors and script addresses have nowhere to go outside the frame.
    if (!/^(https?|mailto|tel):/i.test(href) || isSamePage(href)) return;
    post({ type: 'open', href });
  };
  document.addEventListener('click', onLink);
  document.addEventListener('auxclick', onLink);
  // A form in an output would navigate the frame away from the notebook.
  document.addEventListener('submit', (event) => event.preventDefault());

  window.addEventListener('keydown', (event) => {
    if (event.defaultPrevented) return;
    if (event.key === 'Escape') {
      post({ type: 'escape' });
    } else if (event.key === 'Tab' && event.altKey && !event.ctrlKey && !event.metaKey) {
      event.preventDefault();
      post({ type: event.shiftKey ? 'focusLast' : 'focusFirst' });
    }
  });

  // The frame is as tall as the editor's page, so "in view" means inside the editor's
  // window: an observer without a root measures against the top-level viewport.
  document.addEventListener('focusin', (event) => {
    const target = event.target;
    if (!(target instanceof Element) || target === document.body) return;
    const observer = new IntersectionObserver((entries) => {
      observer.disconnect();
      const entry = entries[0];
      if (!entry || entry.intersectionRatio >= 1) return;
      const rect = entry.boundingClientRect;
      post({ type: 'scroll', top: Math.max(0, Math.round(rect.top + window.scrollY - margin)), left: rect.right > window.innerWidth ? Math.max(0, Math.round(rect.left + window.scrollX - margin)) : 0 });
    });
    observer.observe(target);
  });
}

// Room left above a focused element when the editor scrolls to it.
const margin = 64;

// A modified click asks for a new window or tab, which a download link has no use for.
function isPlainClick(event: MouseEvent): boolean {
  return event.button === 0 && !event.ctrlKey && !event.metaKey && !event.shiftKey;
}

// The browser saves a download link's target only when it is data the page holds
// (data: and its own blob: addresses) or lies on its own origin; for any other
// address it ignores the attribute and would navigate the frame away.
function isOwnDownload(link: Element, href: string): boolean {
  if (!link.hasAttribute('download') || !URL.canParse(href)) return false;
  const url = new URL(href);
  return url.protocol === 'data:' || url.origin === location.origin;
}

function isSamePage(href: string): boolean {
  const url = new URL(href);
  return url.hash !== '' && url.origin === location.origin && url.pathname === location.pathname;
}
