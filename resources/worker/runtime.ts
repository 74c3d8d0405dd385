// The reactive dataflow graph: every cell is a function of the names it reads. A change
// of a cell re-runs that cell and everything that depends on it, once each, in
// topological order; a new value of a name (a generator's yield, a view's input, a
// mutable's assignment) re-runs only the dependants of that name. Every run has a
// version, and results of a run that has since been replaced are dropped.
import type { CellDefinition } from '@quorvalent/notebook/runtime-protocol';

/** The errors that the graph itself raises. */
export class RuntimeError extends Error {
  override name = 'RuntimeError';
}

/** Where a cell's evaluation shows: its output box and its status reports. */
export interface CellOutput {
  /** A run started. */
  pending(): void;
  /** The run produced a value (once, or once per yield); `display` asks for it to be drawn. */
  fulfilled(value: unknown, display: boolean): void;
  /** The run failed. */
  rejected(error: unknown): void;
  /** Draws one more value in the box during the run and returns it (the cell's `display`). */
  display(value: unknown): unknown;
}

/** Names that every cell can read unless a cell defines them. */
export type Builtins = (name: string) => { value: unknown } | undefined;

type Iter = Iterator<unknown> | AsyncIterator<unknown>;

class Variable {
  readonly definers = new Set<Cell>();
  readonly readers = new Set<Cell>();
  value: Promise<unknown> = settledNever;
}

class Cell {
  fn?: (...args: unknown[]) => unknown;
  compileError?: unknown;
  inputs: string[] = [];
  defines: string[] = [];
  version = 0;
  circular = false;
  disposers: (() => void)[] = [];
  /** The latest value of each name the cell defines, and the latest error. */
  values = new Map<string, unknown>();
  state: 'pending' | 'fulfilled' | 'rejected' = 'pending';
  error: unknown;
  /** Resolves once the current run has a first value or an error. */
  settled: Promise<void> = Promise.resolve();

  constructor(
    readonly id: number,
    public definition: CellDefinition,
    readonly output: CellOutput,
  ) {}
}

/** The names that only the cell's own run provides: its box and its run's life. */
const localNames = new Set(['display', 'view', 'invalidation']);

/** The graph of cells, keyed by the editor's cell ids. */
export class Runtime {
  private readonly cells = new Map<number, Cell>();
  private readonly variables = new Map<string, Variable>();
  private readonly dirty = new Set<Cell>();
  // Cells linked since the last flush: every new cycle passes through one of them.
  private readonly linked = new Set<Cell>();
  // Cells that stood on a cycle next to an unlinked cell: that cycle may be broken now.
  private readonly recheck = new Set<Cell>();
  private scheduled = false;

  /**
   * `explainError` may give a failed run's error a clearer one (it sees the cell's body);
   * the run then fails with what it answers.
   */
  constructor(
    private readonly builtins: Builtins,
    private readonly explainError?: (body: string, error: unknown) => Promise<unknown>,
  ) {}

  /** Adds a cell, or replaces the cell with that id, and (re-)runs it and its dependants. */
  define(id: number, definition: CellDefinition, output: CellOutput): void {
    const old = this.cells.get(id);
    if (old) this.remove(old);
    const cell = new Cell(id, definition, output);
    compile(cell);
    this.cells.set(id, cell);
    this.link(cell);
    this.dirty.add(cell);
    this.schedule();
  }

  /** Replaces a cell's definition and runs it again, even when nothing changed. */
  redefine(id: number, definition: CellDefinition): void {
    const cell = this.cells.get(id);
    if (!cell) return;
    this.unlink(cell);
    cell.definition = definition;
    compile(cell);
    this.link(cell);
    this.dirty.add(cell);
    this.schedule();
  }

  /** Removes a cell; what read its names becomes "not defined". */
  delete(id: number): void {
    const cell = this.cells.get(id);
    if (cell) this.remove(cell);
    this.schedule();
  }

  /** Removes every cell. */
  clear(): void {
    for (const cell of [...this.cells.values()]) this.remove(cell);
    this.dirty.clear();
    this.linked.clear();
    this.recheck.clear();
  }

  /** What the page reports about a cell: its state, latest values and error. */
  snapshot(id: number): { state: Cell['state']; values: ReadonlyMap<string, unknown>; error: unknown; settled: Promise<void> } | undefined {
    const cell = this.cells.get(id);
    return cell && { state: cell.state, values: cell.values, error: cell.error, settled: cell.settled };
  }

  /** Runs everything that is dirty now instead of at the next microtask. */
  flush(): void {
    this.scheduled = false;
    if (this.linked.size || this.recheck.size) this.findCycles();
    const order = this.affected();
    this.dirty.clear();
    for (const cell of order) if (this.cells.get(cell.id) === cell) this.run(cell);
  }

  private schedule(): void {
    if (this.scheduled) return;
    this.scheduled = true;
    queueMicrotask(() => {
      if (this.scheduled) this.flush();
    });
  }

  private remove(cell: Cell): void {
    this.invalidate(cell);
    cell.version++;
    this.unlink(cell);
    this.cells.delete(cell.id);
    this.dirty.delete(cell);
  }

  private variable(name: string): Variable {
    let v = this.variables.get(name);
    if (!v) this.variables.set(name, (v = new Variable()));
    return v;
  }

  private link(cell: Cell): void {
    for (const name of cell.defines) {
      const v = this.variable(name);
      v.definers.add(cell);
      this.dirtyAll(v.readers);
      this.dirtyAll(v.definers);
    }
    for (const name of cell.inputs) if (!localNames.has(name)) this.variable(name).readers.add(cell);
    this.linked.add(cell);
  }

  private unlink(cell: Cell): void {
    // A cycle through this cell runs through some of its neighbours, circular too.
    if (cell.circular) this.eachNeighbour(cell, (other) => other.circular && this.recheck.add(other));
    this.linked.delete(cell);
    this.recheck.delete(cell);
    for (const name of cell.defines) {
      const v = this.variable(name);
      v.definers.delete(cell);
      this.dirtyAll(v.readers);
      this.dirtyAll(v.definers);
      if (v.definers.size === 0) v.value = settledNever;
      this.forget(name, v);
    }
    for (const name of cell.inputs) {
      const v = this.variables.get(name);
      if (!v) continue;
      v.readers.delete(cell);
      this.forget(name, v);
    }
  }

  private dirtyAll(cells: Iterable<Cell>): void {
    for (const cell of cells) this.dirty.add(cell);
  }

  /** The cells of `among` that define a name this cell reads. */
  private definersIn(cell: Cell, among: ReadonlySet<Cell>): Cell[] {
    const definers: Cell[] = [];
    for (const name of cell.inputs) for (const definer of this.variables.get(name)?.definers ?? []) if (among.has(definer)) definers.push(definer);
    return definers;
  }

  /** Calls `visit` for each cell that this one reads from and each that reads it. */
  private eachNeighbour(cell: Cell, visit: (other: Cell) => void): void {
    for (const name of cell.inputs) for (const definer of this.variables.get(name)?.definers ?? []) visit(definer);
    for (const name of cell.defines) for (const reader of this.variables.get(name)?.readers ?? []) visit(reader);
  }

  private forget(name: string, v: Variable): void {
    if (v.definers.size === 0 && v.readers.size === 0) this.variables.delete(name);
  }

  /** The dirty cells and their transitive dependants, definers before readers. */
  private affected(): Cell[] {
    const closure = new Set<Cell>();
    const stack = [...this.dirty];
    while (stack.length) {
      const cell = stack.pop()!;
      if (closure.has(cell) || this.cells.get(cell.id) !== cell) continue;
      closure.add(cell);
      for (const name of cell.defines) for (const reader of this.variables.get(name)?.readers ?? []) stack.push(reader);
    }
    const order: Cell[] = [];
    const visited = new Set<Cell>();
    walkDepthFirst(closure, (cell) => this.definersIn(cell, closure), (cell) => visited.has(cell), {
      enter: (cell) => visited.add(cell),
      leave: (cell) => order.push(cell),
    });
    return order;
  }

  /**
   * Marks the cells that lie on a cycle (Tarjan's strongly connected components), over
   * only the part of the graph that the changes since the last flush can have touched:
   * the cells linked since then and the circular neighbours of the cells unlinked, each
   * with every cell that reads it, directly or not. Every cell of a cycle reads every
   * other, so that part holds the whole of each cycle through any of its cells; a new
   * cycle passes through a linked cell, and what is left of a cycle that an unlink
   * broke reads the unlinked cell's readers. Cells outside it keep their mark.
   */
  private findCycles(): void {
    const scope = new Set<Cell>();
    const reached: Cell[] = [];
    const add = (cell: Cell) => {
      if (scope.has(cell) || this.cells.get(cell.id) !== cell) return;
      scope.add(cell);
      reached.push(cell);
    };
    for (const cell of this.linked) add(cell);
    for (const cell of this.recheck) add(cell);
    this.linked.clear();
    this.recheck.clear();
    while (reached.length) {
      const cell = reached.pop()!;
      for (const name of cell.defines) for (const reader of this.variables.get(name)?.readers ?? []) add(reader);
    }

    let index = 0;
    const indices = new Map<Cell, number>();
    const low = new Map<Cell, number>();
    const onStack = new Set<Cell>();
    const stack: Cell[] = [];
    const circular = new Set<Cell>();
    const selfReading = new Set<Cell>();
    walkDepthFirst(scope, (cell) => this.definersIn(cell, scope), (cell) => indices.has(cell), {
      enter: (cell) => {
        indices.set(cell, index);
        low.set(cell, index++);
        stack.push(cell);
        onStack.add(cell);
      },
      revisit: (from, to) => {
        if (from === to) selfReading.add(from);
        if (onStack.has(to)) low.set(from, Math.min(low.get(from)!, indices.get(to)!));
      },
      leave: (cell, parent) => {
        if (parent) low.set(parent, Math.min(low.get(parent)!, low.get(cell)!));
        if (low.get(cell) !== indices.get(cell)) return;
        const component: Cell[] = [];
        let member: Cell;
        do {
          member = stack.pop()!;
          onStack.delete(member);
          component.push(member);
        } while (member !== cell);
        if (component.length > 1 || selfReading.has(cell)) for (const c of component) circular.add(c);
      },
    });
    for (const cell of scope) {
      const now = circular.has(cell);
      if (now !== cell.circular) this.dirty.add(cell);
      cell.circular = now;
    }
  }

  private invalidate(cell: Cell): void {
    const disposers = cell.disposers;
    cell.disposers = [];
    for (const dispose of disposers) {
      try {
        dispose();
      } catch {
        // A generator's or listener's own clean-up failing must not stop the others.
      }
    }
  }

  private run(cell: Cell): void {
    this.invalidate(cell);
    const version = ++cell.version;
    const current = () => cell.version === version && this.cells.get(cell.id) === cell;
    let settle!: () => void;
    cell.settled = new Promise<void>((resolve) => (settle = resolve));
    cell.state = 'pending';
    cell.error = undefined;
    cell.output.pending();

    const result = this.evaluate(cell, current);
    const { definition } = cell;
    const fail = (error: unknown) => {
      if (!current()) return;
      cell.state = 'rejected';
      cell.error = error;
      cell.values.clear();
      cell.output.rejected(error);
      settle();
    };
    const show = (value: unknown, display: boolean) => {
      if (!current()) return;
      cell.state = 'fulfilled';
      cell.output.fulfilled(value, display);
      settle();
    };
    const assign = (name: string, value: Promise<unknown>, later: boolean) => {
      value.then((v) => current() && cell.values.set(name, v), () => {});
      if (later) this.publish(name, value);
      else this.assign(name, value);
    };
    const failLater = (error: unknown) => {
      if (!current()) return;
      for (const name of cell.defines) this.publish(name, Promise.reject(error));
      fail(error);
    };

    if (definition.automutable && definition.output?.startsWith('mutable ')) {
      const name = definition.output.slice('mutable '.length);
      let value: unknown;
      const accessor = {
        get value() {
          return value;
        },
        set value(v: unknown) {
          value = v;
          if (!current()) return;
          assign(name, Promise.resolve(v), true);
          show(v, definition.autodisplay);
        },
      };
      const first = this.unwrap(cell, current, result, (v) => (accessor.value = v), failLater).then((v) => (value = v));
      assign(name, first, false);
      assign(`mutable$${name}`, first.then(() => accessor), false);
      first.then((v) => show(v, definition.autodisplay), fail);
      return;
    }

    if (definition.autoview && definition.output?.startsWith('viewof$')) {
      const name = definition.output.slice('viewof$'.length);
      const element = this.unwrap(cell, current, result, (v) => show(v, definition.autodisplay), failLater);
      assign(definition.output, element, false);
      assign(name, element.then((el) => {
        if (current() && isEventTarget(el)) {
          const onInput = () => current() && assign(name, Promise.resolve((el as { value?: unknown }).value), true);
          el.addEventListener('input', onInput);
          cell.disposers.push(() => el.removeEventListener('input', onInput));
        }
        return (el as { value?: unknown } | null)?.value;
      }), false);
      element.then((v) => show(v, definition.autodisplay), fail);
      return;
    }

    const outputs = definition.outputs ?? [];
    if (outputs.length > 0) {
      for (const name of outputs) {
        const member = result.then((object) => {
          const v = (object as Record<string, unknown>)[name];
          if (!isIterator(v)) return v;
          return this.observe(cell, current, v, (later) => {
            assign(name, Promise.resolve(later), true);
            show(undefined, false);
          }, failLater);
        });
        assign(name, member, false);
      }
      if (definition.output && !outputs.includes(definition.output)) assign(definition.output, result, false);
      Promise.all(outputs.map((name) => this.variable(name).value)).then(() => result).then((v) => show(v, definition.autodisplay), fail);
      return;
    }

    const value = this.unwrap(cell, current, result, (later) => {
      if (definition.output) assign(definition.output, Promise.resolve(later), true);
      show(later, definition.autodisplay);
    }, failLater);
    if (definition.output) assign(definition.output, value, false);
    value.then((v) => show(v, definition.autodisplay), fail);
  }

  private evaluate(cell: Cell, current: () => boolean): Promise<unknown> {
    if (cell.compileError !== undefined) return Promise.reject(cell.compileError);
    if (cell.circular) return Promise.reject(new RuntimeError('circular definition'));
    for (const name of cell.defines) {
      if (this.variable(name).definers.size > 1) return Promise.reject(new RuntimeError(`${name} is defined more than once`));
    }
    let invalidated!: () => void;
    const invalidation = new Promise<void>((resolve) => (invalidated = resolve));
    cell.disposers.push(invalidated);
    const display = (value: unknown) => (current() ? cell.output.display(value) : value);
    const locals: Record<string, unknown> = {
      display,
      invalidation,
      view: (element: unknown) => {
        display(element);
        return valuesOf(element, invalidation);
      },
    };
    const args = cell.inputs.map((name) => (Object.hasOwn(locals, name) ? locals[name] : this.resolve(name)));
    const result = Promise.all(args).then((values) => {
      if (!current()) return new Promise<never>(() => {});
      // `this` of a cell is the page's global, as in the arrow functions of other modes.
      return cell.fn!.apply(globalThis, values);
    });
    const explain = this.explainError;
    if (!explain) return result;
    return result.catch(async (error: unknown) => {
      throw await explain(cell.definition.body, error);
    });
  }

  private resolve(name: string): unknown {
    const v = this.variables.get(name);
    const definers = v?.definers.size ?? 0;
    if (definers === 1) return v!.value;
    if (definers > 1) return Promise.reject(new RuntimeError(`${name} is defined more than once`));
    const builtin = this.builtins(name);
    if (builtin) return builtin.value;
    return Promise.reject(new RuntimeError(`${name} is not defined`));
  }

  /** A run's value, iterating generators and async iterators once per animation frame. */
  private unwrap(cell: Cell, current: () => boolean, result: Promise<unknown>, later: (v: unknown) => void, failLater: (e: unknown) => void): Promise<unknown> {
    return result.then((v) => (isIterator(v) ? this.observe(cell, current, v, later, failLater) : v));
  }

  private observe(cell: Cell, current: () => boolean, iterator: Iter, later: (v: unknown) => void, failLater: (e: unknown) => void): Promise<unknown> {
    cell.disposers.push(() => void iterator.return?.());
    return new Promise((resolve, reject) => {
      let first = true;
      const failed = (error: unknown) => {
        if (!current()) return;
        if (first) reject(error);
        else failLater(error);
      };
      const step = () => {
        if (!current()) return;
        let next: IteratorResult<unknown> | Promise<IteratorResult<unknown>>;
        try {
          next = iterator.next();
        } catch (error) {
          failed(error);
          return;
        }
        Promise.resolve(next).then(async (r) => {
          if (!current()) return;
          if (r.done) {
            if (first) resolve(r.value);
            return;
          }
          const value = await r.value;
          if (!current()) return;
          if (first) {
            first = false;
            resolve(value);
          } else later(value);
          requestAnimationFrame(() => step());
        }).catch(failed);
      };
      step();
    });
  }

  /** Gives a name a new value during the current computation (its readers already run). */
  private assign(name: string, value: Promise<unknown>): void {
    value.catch(() => {});
    this.variable(name).value = value;
  }

  /** Gives a name a new value between computations and re-runs its readers. */
  private publish(name: string, value: Promise<unknown>): void {
    this.assign(name, value);
    for (const reader of this.variables.get(name)?.readers ?? []) this.dirty.add(reader);
    this.schedule();
  }
}

/**
 * Walks depth first from each root not `seen` yet, without recursion, so that a long
 * chain of cells cannot overflow the call stack: `enter` when a node is first reached,
 * `revisit` for an edge to a node already seen, `leave` once all of a node's successors
 * are done, with the node it was reached from.
 */
function walkDepthFirst<T>(
  roots: Iterable<T>,
  successors: (node: T) => readonly T[],
  seen: (node: T) => boolean,
  on: { enter(node: T): void; revisit?(from: T, to: T): void; leave(node: T, parent: T | undefined): void },
): void {
  const work: { node: T; next: readonly T[]; i: number }[] = [];
  const enter = (node: T) => {
    on.enter(node);
    work.push({ node, next: successors(node), i: 0 });
  };
  for (const root of roots) {
    if (seen(root)) continue;
    enter(root);
    while (work.length) {
      const frame = work[work.length - 1];
      if (frame.i < frame.next.length) {
        const to = frame.next[frame.i++];
        if (!seen(to)) enter(to);
        else on.revisit?.(frame.node, to);
        continue;
      }
      work.pop();
      on.leave(frame.node, work[work.length - 1]?.node);
    }
  }
}

// Never settles: the value of a name whose definer has not run yet.
const settledNever: Promise<unknown> = new Promise(() => {});

function compile(cell: Cell): void {
  const { definition } = cell;
  cell.inputs = [...(definition.inputs ?? [])];
  cell.defines = definedNames(definition);
  cell.fn = undefined;
  cell.compileError = undefined;
  try {
    // Indirect eval: the body sees only globals, never this module's scope. Strict, as the
    // module code that the editor analysed is.
    const fn: unknown = (0, eval)(`"use strict";(${definition.body}\n)`);
    if (typeof fn !== 'function') throw new SyntaxError('cell body is not a function');
    cell.fn = fn as (...args: unknown[]) => unknown;
  } catch (error) {
    cell.compileError = error ?? new SyntaxError('invalid cell body');
  }
}

/** The names a cell defines: its outputs, or its single output (a view or mutable defines two). */
export function definedNames(definition: CellDefinition): string[] {
  const { output, outputs = [] } = definition;
  if (definition.automutable && output?.startsWith('mutable ')) {
    const name = output.slice('mutable '.length);
    return [`mutable$${name}`, name];
  }
  if (definition.autoview && output?.startsWith('viewof$')) return [output, output.slice('viewof$'.length)];
  const names = [...new Set(outputs)];
  if (output && !names.includes(output)) names.push(output);
  return names;
}

function isIterator(value: unknown): value is Iter {
  if (value === null || (typeof value !== 'object' && typeof value !== 'function')) return false;
  const v = value as { next?: unknown; [Symbol.iterator]?: unknown; [Symbol.asyncIterator]?: unknown };
  return typeof v.next === 'function' && (typeof v[Symbol.iterator] === 'function' || typeof v[Symbol.asyncIterator] === 'function');
}

function isEventTarget(value: unknown): value is EventTarget {
  return typeof (value as EventTarget | null)?.addEventListener === 'function';
}

/** The values of an input element: the current one at once, then one per "input" event. */
async function* valuesOf(element: unknown, invalidation?: Promise<void>): AsyncGenerator<unknown> {
  const el = element as EventTarget & { value?: unknown };
  let wake: (() => void) | null = null;
  let changed = false;
  const onInput = () => {
    changed = true;
    wake?.();
  };
  el.addEventListener?.('input', onInput);
  let done = false;
  invalidation?.then(() => {
    done = true;
    wake?.();
  });
  try {
    yield el.value;
    while (!done) {
      if (!changed) await new Promise<void>((resolve) => (wake = resolve));
      wake = null;
      if (done) return;
      changed = false;
      yield el.value;
    }
  } finally {
    el.removeEventListener?.('input', onInput);
  }
}
