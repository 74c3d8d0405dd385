// The cursor's blink, by a timer instead of the editor library's CSS animation: the engine
// of the program's windows steps that animation at every frame while the editor has the
// focus, about one per cent of the page's thread with nothing else going on. The timer
// changes the cursor layer twice per period, and only while the editor has the focus.
import { ViewPlugin, type EditorView, type ViewUpdate } from '@codemirror/view';

/** One period of the blink: the cursor shows for the first half, then hides for the second. */
export const cursorBlinkPeriod = 1200;

/**
 * Blinks the cursor layer of `drawSelection({ cursorBlinkRate: 0 })` while the editor has
 * the focus; every change of the selection, the text or the focus shows the cursor and starts
 * the period again, as the library's own blink does.
 */
export const cursorBlink = ViewPlugin.fromClass(
  class {
    private timer: ReturnType<typeof setInterval> | null = null;
    private hidden = false;

    constructor(private readonly view: EditorView) {
      this.restart();
    }

    update(update: ViewUpdate): void {
      if (update.selectionSet || update.docChanged || update.focusChanged) this.restart();
    }

    destroy(): void {
      this.stop();
    }

    private restart(): void {
      this.stop();
      this.show(true);
      if (this.view.hasFocus) this.timer = setInterval(() => this.show(this.hidden), cursorBlinkPeriod / 2);
    }

    private stop(): void {
      if (this.timer !== null) clearInterval(this.timer);
      this.timer = null;
    }

    private show(visible: boolean): void {
      this.hidden = !visible;
      const layer = this.view.dom.querySelector<HTMLElement>(':scope > .cm-scroller > .cm-cursorLayer');
      if (layer) layer.style.opacity = visible ? '' : '0';
    }
  },
);
