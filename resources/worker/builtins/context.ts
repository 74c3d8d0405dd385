// What the builtins that reach the editor page need of this page.

/** The editor-facing side of the builtins. */
export interface BuiltinContext {
  /** Sends "query" or "interpret" and completes on success, failing with the editor's error text. */
  request(type: 'query' | 'interpret', fields: Record<string, unknown>): Promise<void>;
  /** Reports that the result a cell shows came from the cache, written at `date`. */
  cacheDate(id: number, date: Date): void;
}

/** An address under the notebook's folder (the page's base address is the notebook's `root`). */
export function underRoot(path: string): string {
  return new URL(path, document.baseURI).href;
}
