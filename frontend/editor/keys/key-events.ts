// Small event helpers shared by the page-wide key listeners and React handlers.

/**
 * True for targets that keep their own keys: anything inside a cell code editor and form
 * controls. Page-wide key listeners ignore events aimed at them; links and the body do not count.
 */
export function isEditableTarget(target: EventTarget | null): boolean {
  const HTMLElementType = globalThis.HTMLElement;
  if (!HTMLElementType || !(target instanceof HTMLElementType)) return false;
  return editableTags.has(target.tagName) || target.closest('.cm-editor') !== null;
}

/** Keeps an event from reaching outer listeners (dropdown triggers, menu contents). */
export function stopPropagation(event: { stopPropagation(): void }): void {
  event.stopPropagation();
}

/** Cancels an event's default action (a menu's focus return, a button's focus on mouse-down). */
export function preventDefault(event: { preventDefault(): void }): void {
  event.preventDefault();
}

const editableTags = new Set(['BUTTON', 'INPUT', 'SELECT', 'TEXTAREA']);
