// Output heights and evaluation states go back to the editor batched: at most one
// "update" message per frame, holding everything that happened since.
import type { PageUpdateMessage, Status } from '@quorvalent/notebook/runtime-protocol';
import { outputsDrawn } from './outputs-drawn.ts';
import { nextFrame } from './frames.ts';

/**
 * Collects heights and statuses and posts them once per frame. A cell that settled
 * goes with its height in the same message, read when the message is made: the size
 * observer would report it only after the frame's layout, one message later, and the
 * editor would for that moment take the cell for one that ran and shows nothing.
 */
export class Reporter {
  private resizes = new Map<number, number>();
  private statuses: [number, Status][] = [];
  // The height last posted for each cell, so the observer's report of a height the
  // editor already has is not sent again.
  private readonly posted = new Map<number, number>();
  private scheduled = false;
  // The first report after the page starts afresh waits until the outputs drawn by then are
  // on screen: the editor builds its cells when it arrives, a long task on the thread that
  // also draws this page.
  private first = true;

  /** `measure` gives a cell's output height now, or undefined when it has no output box. */
  constructor(
    private readonly post: (message: PageUpdateMessage) => void,
    private readonly measure: (id: number) => number | undefined = () => undefined,
  ) {}

  /** A cell's output box now has this height (0 for no output). */
  resize(id: number, height: number): void {
    this.resizes.set(id, height);
    this.schedule();
  }

  /** A cell's evaluation state changed; every state is sent, in order. */
  status(id: number, status: Status): void {
    this.statuses.push([id, status]);
    this.schedule();
  }

  /** The cell's output box is gone: a new one starts with nothing posted. */
  forget(id: number): void {
    this.resizes.delete(id);
    this.posted.delete(id);
  }

  /** Drops what has not been sent (the page starts afresh). */
  reset(): void {
    this.resizes.clear();
    this.posted.clear();
    this.statuses = [];
    this.first = true;
  }

  private schedule(): void {
    if (this.scheduled) return;
    this.scheduled = true;
    if (!this.first) return void nextFrame(() => this.flush());
    this.first = false;
    // Drawn is counted in a frame, so this is the frame's one message as well.
    void outputsDrawn().then(() => this.flush());
  }

  private flush(): void {
    this.scheduled = false;
    for (const [id, status] of this.statuses) {
      if (status === 'pending' || this.resizes.has(id)) continue;
      const height = this.measure(id);
      if (height !== undefined) this.resizes.set(id, height);
    }
    for (const [id, height] of this.resizes) {
      if (this.posted.get(id) === height) this.resizes.delete(id);
      else this.posted.set(id, height);
    }
    if (this.resizes.size === 0 && this.statuses.length === 0) return;
    const message: { type: 'update'; resizes?: [number, number][]; statuses?: [number, Status][] } = { type: 'update' };
    if (this.resizes.size) message.resizes = [...this.resizes];
    if (this.statuses.length) message.statuses = this.statuses;
    this.resizes = new Map();
    this.statuses = [];
    this.post(message);
  }
}
