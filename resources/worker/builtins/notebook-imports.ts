// The names that notebook imports compile to: `__qvjs_runtime.module(define)` reads a
// notebook module (notebook-modules.md) and `main.variable(__qvjs_observer()).import(name,
// module)` makes one of its names a live value of the importing cell. The observer is an
// async iterator, so the page's graph takes each new value of the name in the imported
// notebook as a new value of the importing cell's output and re-runs its readers.
import type { CellDefinition } from '@quorvalent/notebook/runtime-protocol';
import { definedNames, Runtime, type Builtins, type CellOutput } from '../runtime.ts';

/** The cell builtins `__qvjs_runtime` and `__qvjs_observer`, running imported cells with `builtins`. */
export function createNotebookImports(builtins: () => Builtins) {
  // An imported notebook's interpreter, SQL and file cells would reach this notebook's folder.
  const foreign: Builtins = (name) => {
    if (!unavailable.has(name)) return builtins()(name);
    return {
      value: () => {
        throw new Error(`${name} is not available in an imported notebook`);
      },
    };
  };
  return {
    __qvjs_runtime: {
      module(define?: unknown): NotebookModule {
        return new NotebookModule(define === undefined ? [] : readModule(define), foreign);
      },
    },
    __qvjs_observer(): ImportObserver {
      return new ImportObserver();
    },
  };
}

const unavailable = new Set(['Interpreter', 'DatabaseClient', 'FileAttachment']);

/**
 * The error a cell that imports notebooks shows when a load failed: the browser's own
 * message names no notebook and no reason, so the failed address is asked again.
 */
export async function explainLoadFailure(body: string, error: unknown): Promise<unknown> {
  if (!(error instanceof TypeError)) return error;
  for (const match of body.matchAll(notebookImport)) {
    const address = JSON.parse(match[1]) as string;
    const problem = await loadProblem(address);
    if (problem) return new Error(`notebook ${notebookName(address)} could not be loaded: ${problem}`);
  }
  return error;
}

// The start of the expression that the transpiler generates for a notebook import.
const notebookImport = /\(import\(("(?:[^"\\\n]|\\.)*")\)\.then\(\(_\) => \{\n {2}const observers = \{\};/g;

async function loadProblem(address: string): Promise<string | undefined> {
  let response: Response;
  try {
    response = await fetch(address, { cache: 'no-store' });
  } catch {
    return 'the notebook service did not answer';
  }
  if (!response.ok) return `HTTP ${response.status}${response.statusText ? ` ${response.statusText}` : ''}`;
  const type = response.headers.get('content-type') ?? '';
  if (!/javascript/i.test(type)) return `the answer is not a JavaScript module (${type || 'no content type'})`;
  return undefined;
}

// "@owner/name" of ".../@owner/name.js?v=4"; any other address as it is.
function notebookName(address: string): string {
  try {
    const url = new URL(address);
    if (url.search === '?v=4' && url.pathname.endsWith('.js')) return decodeURIComponent(url.pathname.slice(1, -3));
  } catch {
    // Not an absolute address: named by itself.
  }
  return address;
}

// A cell of a notebook module as the graph takes it; anything else is not a notebook module.
function readModule(define: unknown): CellDefinition[] {
  const module = define as { version?: unknown; cells?: unknown } | null;
  if (typeof module !== 'object' || module === null || module.version !== 1 || !Array.isArray(module.cells)) {
    throw new TypeError('the imported module is not a notebook module');
  }
  return module.cells.map((cell: Record<string, unknown> | null) => {
    if (typeof cell !== 'object' || cell === null || typeof cell.body !== 'string') {
      throw new TypeError('the imported module is not a notebook module');
    }
    const names = (value: unknown) => (Array.isArray(value) ? value.filter((n): n is string => typeof n === 'string') : undefined);
    return {
      body: cell.body,
      inputs: names(cell.inputs) ?? [],
      outputs: names(cell.outputs),
      output: typeof cell.output === 'string' && cell.output ? cell.output : undefined,
      autodisplay: cell.autodisplay === true,
      autoview: cell.autoview === true,
      automutable: cell.automutable === true,
    };
  });
}

// The graph's name for a name as imports ask for it: "viewof x" is "viewof$x".
function graphName(name: string): string {
  return name.replace(/^(viewof|mutable) /, '$1$');
}

const silent: CellOutput = { pending() {}, fulfilled() {}, rejected() {}, display: (value) => value };

/** An imported notebook, or (without cells) the importing side that `variable` is called on. */
class NotebookModule {
  private readonly definers = new Map<string, number[]>();
  private runtime: Runtime | undefined;
  private readonly started = new Set<number>();
  private watchers = 0;
  private watcherIds = 0;

  constructor(
    private readonly cells: readonly CellDefinition[],
    private readonly builtins: Builtins,
  ) {
    cells.forEach((cell, index) => {
      for (const name of definedNames(cell)) this.definers.set(name, [...(this.definers.get(name) ?? []), index]);
    });
  }

  /** Whether a cell of the notebook defines the name (as imports ask for it). */
  defines(name: string): boolean {
    return this.definers.has(graphName(String(name)));
  }

  /** The variable that `observer` sees; `.import(name, module)` gives it that module's name. */
  variable(observer: unknown): { import(name: string, module: unknown): void } {
    if (!(observer instanceof ImportObserver)) throw new TypeError('a notebook variable needs an observer of __qvjs_observer()');
    return {
      import(name, module) {
        if (!(module instanceof NotebookModule)) throw new TypeError('a notebook variable imports from a module of __qvjs_runtime.module()');
        observer.attach(module, String(name));
      },
    };
  }

  /**
   * Runs the cells that the name needs, and calls `push` with each value or error of the
   * name; the returned function stops watching, and the last stop ends the graph.
   */
  watch(name: string, push: (result: Result) => void): () => void {
    const runtime = (this.runtime ??= new Runtime(this.builtins, explainLoadFailure));
    const wanted = graphName(name);
    this.start(runtime, wanted);
    const id = -++this.watcherIds;
    runtime.define(id, { body: '(value) => [value]', inputs: [wanted], outputs: [], autodisplay: false, autoview: false, automutable: false }, {
      ...silent,
      fulfilled: (box) => push({ value: (box as unknown[])[0] }),
      rejected: (error) => push({ error }),
    });
    this.watchers++;
    let stopped = false;
    return () => {
      if (stopped) return;
      stopped = true;
      runtime.delete(id);
      if (--this.watchers > 0) return;
      runtime.clear();
      this.runtime = undefined;
      this.started.clear();
    };
  }

  // Defines the cells that define the name, and those that they read, once each.
  private start(runtime: Runtime, name: string): void {
    const names = [name];
    while (names.length > 0) {
      for (const index of this.definers.get(names.pop()!) ?? []) {
        if (this.started.has(index)) continue;
        this.started.add(index);
        runtime.define(index, this.cells[index], silent);
        names.push(...this.cells[index].inputs);
      }
    }
  }
}

type Result = { value: unknown } | { error: unknown };

/** The values of one imported name, as an async iterator that starts the import when first asked. */
class ImportObserver implements AsyncIterator<unknown> {
  private source: { module: NotebookModule; name: string } | undefined;
  private stop: (() => void) | undefined;
  private done = false;
  /** The newest result nobody has taken yet: a reader that falls behind skips to it. */
  private latest: Result | undefined;
  private waiting: { resolve(result: IteratorResult<unknown>): void; reject(error: unknown): void } | undefined;

  attach(module: NotebookModule, name: string): void {
    if (this.source) throw new TypeError('this observer already imports a variable');
    this.source = { module, name };
  }

  next(): Promise<IteratorResult<unknown>> {
    if (this.done) return Promise.resolve({ done: true, value: undefined });
    if (!this.stop && this.source) this.stop = this.source.module.watch(this.source.name, (result) => this.push(result));
    const result = this.latest;
    if (result) {
      this.latest = undefined;
      return 'error' in result ? Promise.reject(result.error) : Promise.resolve({ done: false, value: result.value });
    }
    return new Promise((resolve, reject) => (this.waiting = { resolve, reject }));
  }

  return(): Promise<IteratorResult<unknown>> {
    this.done = true;
    this.stop?.();
    this.waiting?.resolve({ done: true, value: undefined });
    this.waiting = undefined;
    return Promise.resolve({ done: true, value: undefined });
  }

  [Symbol.asyncIterator](): this {
    return this;
  }

  private push(result: Result): void {
    if (this.done) return;
    const waiting = this.waiting;
    if (!waiting) {
      this.latest = result;
      return;
    }
    this.waiting = undefined;
    if ('error' in result) waiting.reject(result.error);
    else waiting.resolve({ done: false, value: result.value });
  }
}
