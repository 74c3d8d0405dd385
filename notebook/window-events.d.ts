// Types of the window-events module (names from context/window-events.json).
declare module 'virtual:window-events' {
  type Source = typeof import('../context/window-events.json');
  /** A window event the program sends its editor pages. */
  export type WindowEventName = keyof Source['windowEvents'];
  export const windowEvents: readonly WindowEventName[];
  export const editorLabelPrefix: string;
}
