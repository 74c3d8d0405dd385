// Whether the page's window has the keyboard focus, as React state.
import { useSyncExternalStore } from 'react';

function subscribe(onChange: () => void): () => void {
  window.addEventListener('focus', onChange);
  window.addEventListener('blur', onChange);
  return () => {
    window.removeEventListener('focus', onChange);
    window.removeEventListener('blur', onChange);
  };
}

const hasFocus = () => document.hasFocus();

/** `document.hasFocus()`, read at render and again at every window focus and blur. */
export function useWindowFocus(): boolean {
  return useSyncExternalStore(subscribe, hasFocus);
}
