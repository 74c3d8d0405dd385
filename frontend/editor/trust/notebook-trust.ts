// Whether this window's notebook may reach native code. A notebook someone sent is shown
// and its sandboxed cells run, but its Node.js, Python, R and SQL runs wait here until
// the user trusts the file; the native side refuses them as well, whatever asks.
import { getModeName } from '../state/notebook-state.ts';

/** The kinds of cells that reach native code, in the order the trust line names them. */
export const nativeKinds = ['Node.js', 'Python', 'R', 'SQL'] as const;
export type NativeKind = (typeof nativeKinds)[number];

/** What the trust line reads of a cell. */
export interface TrustCell {
  readonly mode: string;
  readonly database?: string;
}

/** The native kind of an interpreter mode ("node", "python", "r"), or undefined. */
export function interpreterKind(mode: string): NativeKind | undefined {
  const name = getModeName(mode);
  return mode === 'node' || mode === 'python' || mode === 'r' ? (name as NativeKind) : undefined;
}

/** The native kinds of the notebook's cells: interpreter cells, and SQL cells on a named database. */
export function cellKinds(cells: readonly TrustCell[]): NativeKind[] {
  const found = new Set<NativeKind>();
  for (const cell of cells) {
    const kind = cell.mode === 'sql' ? (cell.database?.startsWith('var:') ? undefined : 'SQL') : interpreterKind(cell.mode);
    if (kind) found.add(kind);
  }
  return nativeKinds.filter((kind) => found.has(kind));
}

/** "Python", "Python and R", "Node.js, Python and R". */
export function kindList(kinds: readonly NativeKind[]): string {
  return kinds.length <= 1 ? (kinds[0] ?? '') : kinds.slice(0, -1).join(', ') + ' and ' + kinds[kinds.length - 1];
}

/** The question asked before a native cell of an untrusted notebook is run by hand. */
export function trustQuestion(kinds: readonly NativeKind[]): string {
  const which = kinds.length > 0 ? kindList(kinds) : 'Node.js, Python, R and SQL';
  return `This notebook was not made or saved in this program. Its ${which} cells run programs on your computer with your rights. Trust this notebook and run them?`;
}

/**
 * The trust of one window's notebook: runs that reach native code go at once when it is
 * trusted, and otherwise wait until `trust` succeeds.
 */
export class NotebookTrust {
  private held: { readonly kind: NativeKind; readonly go: () => void }[] = [];
  private readonly listeners = new Set<() => void>();
  private granting: Promise<void> | null = null;

  /** `grant` records the user's trust natively (the command `trust_notebook`). */
  constructor(
    private current: boolean,
    private readonly grant: () => Promise<void>,
  ) {}

  get trusted(): boolean {
    return this.current;
  }

  /** The kinds of the runs waiting for trust. */
  get waiting(): readonly NativeKind[] {
    return nativeKinds.filter((kind) => this.held.some((run) => run.kind === kind));
  }

  /** Runs `run` now when trusted, else once the notebook is trusted. */
  whenTrusted<T>(kind: NativeKind, run: () => Promise<T>): Promise<T> {
    if (this.current) return run();
    return new Promise<void>((go) => {
      this.held.push({ kind, go });
      this.changed();
    }).then(run);
  }

  /** The user trusts the notebook: recorded natively, then every waiting run goes. */
  trust(): Promise<void> {
    if (this.current) return Promise.resolve();
    this.granting ??= this.grant().then(
      () => {
        this.current = true;
        const held = this.held;
        this.held = [];
        this.changed();
        for (const run of held) run.go();
      },
      (error: unknown) => {
        this.granting = null;
        throw error;
      },
    );
    return this.granting;
  }

  /** Calls `listener` after every change of `trusted` or `waiting`; returns the unsubscribe function. */
  subscribe(listener: () => void): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }

  private changed(): void {
    for (const listener of [...this.listeners]) listener();
  }
}

/** The trust of a notebook that never asks (this program's own, or a page without a native side). */
export function trustedNotebook(): NotebookTrust {
  return new NotebookTrust(true, () => Promise.resolve());
}
