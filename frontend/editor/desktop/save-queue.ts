// The writes of one window, one at a time. The native side runs every save as a task of
// its own, so two saves issued together could land in either order and leave an older
// notebook in the file; here a write starts only once the one before it has ended.

/** The two native commands that write a notebook. */
export type SaveCommand = 'save' | 'save_as';

/** Sends one write to the native side; resolves with the path written, or "" when the user cancelled. */
export type SaveTransport = (command: SaveCommand, notebook: string) => Promise<string>;

interface Write {
  readonly command: SaveCommand;
  notebook: string;
  readonly replaceable: boolean;
  readonly resolve: (path: string | null) => void;
  readonly reject: (error: unknown) => void;
}

/**
 * A single-flight queue of notebook writes. A replaceable write (an autosave) waiting
 * behind another gives way to a newer replaceable one, so the file always ends with the
 * latest state; explicit saves are never dropped.
 */
export class SaveQueue {
  private readonly waiting: Write[] = [];
  private running = false;
  private idleWaiters: (() => void)[] = [];

  constructor(private readonly transport: SaveTransport) {}

  /**
   * Queues a write; resolves with its path ("" for a cancelled dialog), or with null when
   * a newer replaceable write took its place before it started.
   */
  write(command: SaveCommand, notebook: string, { replaceable = false } = {}): Promise<string | null> {
    return new Promise((resolve, reject) => {
      const last = this.waiting.at(-1);
      if (replaceable && last?.replaceable && last.command === command) {
        const superseded = last.resolve;
        this.waiting[this.waiting.length - 1] = { command, notebook, replaceable, resolve, reject };
        superseded(null);
      } else {
        this.waiting.push({ command, notebook, replaceable, resolve, reject });
      }
      void this.next();
    });
  }

  /** Whether a write is running or waiting. */
  get busy(): boolean {
    return this.running || this.waiting.length > 0;
  }

  /** Resolves once every write issued so far has ended. */
  idle(): Promise<void> {
    if (!this.busy) return Promise.resolve();
    return new Promise((resolve) => this.idleWaiters.push(resolve));
  }

  private async next(): Promise<void> {
    if (this.running) return;
    const write = this.waiting.shift();
    if (!write) {
      const waiters = this.idleWaiters;
      this.idleWaiters = [];
      for (const resolve of waiters) resolve();
      return;
    }
    this.running = true;
    try {
      write.resolve(await this.transport(write.command, write.notebook));
    } catch (error) {
      write.reject(error);
    } finally {
      this.running = false;
    }
    return this.next();
  }
}
