// Output heights and evaluation states go back to the editor batched: at most one
// "update" message per animation frame, holding everything that happened since.
import type { PageUpdateMessage, Status } from '@quorvalent/notebook/runtime-protocol';

/** Collects heights and statuses and posts them once per frame. */
export class Reporter {
  private resizes = new Map<number, number>();
  private statuses: [number, Status][] = [];
  private scheduled = false;

  constructor(private readonly post: (message: PageUpdateMessage) => void) {}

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

  /** Drops what has not been sent (the page starts afresh). */
  reset(): void {
    this.resizes.clear();
    this.statuses = [];
  }

  private schedule(): void {
    if (this.scheduled) return;
    this.scheduled = true;
    requestAnimationFrame(() => this.flush());
  }

  private flush(): void {
    this.scheduled = false;
    if (this.resizes.size === 0 && this.statuses.length === 0) return;
    const message: { type: 'update'; resizes?: [number, number][]; statuses?: [number, Status][] } = { type: 'update' };
    if (this.resizes.size) message.resizes = [...this.resizes];
    if (this.statuses.length) message.statuses = this.statuses;
    this.resizes = new Map();
    this.statuses = [];
    this.post(message);
  }
}
