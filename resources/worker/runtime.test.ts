// The graph's cycle marks after inserts, modifies and removes, each batch flushed as the
// page flushes an update: against a table of cases, and against a search of the whole
// graph after every step of a random sequence.
import { describe, expect, it } from 'vitest';
import type { CellDefinition } from '@quorvalent/notebook/runtime-protocol';
import { Runtime, type CellOutput } from './runtime.ts';

/** A cell "x = a b": defines x, reads a and b, and is worth one more than their sum. */
function definition(formula: string): CellDefinition {
  const [name, reads = ''] = formula.split('=').map((part) => part.trim());
  const inputs = reads ? reads.split(/\s+/) : [];
  return {
    body: `(${inputs.join(',')}) => ${inputs.length ? inputs.join(' + ') : '0'} + 1`,
    inputs, outputs: undefined, output: name, autodisplay: true, autoview: false, automutable: false,
  };
}

const quiet: CellOutput = { pending() {}, fulfilled() {}, rejected() {}, display: (v) => v };

type Step = ['insert' | 'modify', number, string] | ['remove', number];

class Graph {
  readonly runtime = new Runtime(() => undefined);
  readonly formulas = new Map<number, string>();

  apply(steps: readonly Step[]): void {
    for (const [type, id, formula] of steps) {
      if (type === 'remove') {
        this.runtime.delete(id);
        this.formulas.delete(id);
      } else {
        if (type === 'insert') this.runtime.define(id, definition(formula!), quiet);
        else this.runtime.redefine(id, definition(formula!));
        this.formulas.set(id, formula!);
      }
    }
    this.runtime.flush();
  }

  /** Each cell's value, "circular", or its error's message; "pending" for a cell that never settled. */
  async shown(): Promise<Record<number, number | string>> {
    await new Promise((resolve) => setTimeout(resolve, 0));
    const shown: Record<number, number | string> = {};
    for (const id of this.formulas.keys()) {
      const { state, values, error } = this.runtime.snapshot(id)!;
      const name = this.formulas.get(id)!.split('=')[0].trim();
      const message = (error as Error | undefined)?.message;
      shown[id] = state === 'fulfilled' ? (values.get(name) as number) : state === 'rejected' ? (message === 'circular definition' ? 'circular' : message!) : 'pending';
    }
    return shown;
  }
}

describe('cycles', () => {
  it.each<[string, Step[][], Record<number, number | string>]>([
    ['formed by a later insert', [
      [['insert', 1, 'x = y'], ['insert', 3, 'z = x']],
      [['insert', 2, 'y = x']],
    ], { 1: 'circular', 2: 'circular', 3: 'circular' }],
    ['broken by a modify', [
      [['insert', 1, 'x = y'], ['insert', 2, 'y = x'], ['insert', 3, 'z = x']],
      [['modify', 2, 'y =']],
    ], { 1: 2, 2: 1, 3: 3 }],
    ['broken by a remove', [
      [['insert', 1, 'x = y'], ['insert', 2, 'y = x'], ['insert', 3, 'z = x']],
      [['remove', 2]],
    ], { 1: 'y is not defined', 3: 'y is not defined' }],
    ['through a cell itself', [
      [['insert', 1, 's = s'], ['insert', 2, 't = s']],
    ], { 1: 'circular', 2: 'circular' }],
    ['through a cell itself, then undone', [
      [['insert', 1, 's = s'], ['insert', 2, 't = s']],
      [['modify', 1, 's =']],
    ], { 1: 1, 2: 2 }],
    ['of three, broken in one place while another cycle stays', [
      [['insert', 1, 'a = c'], ['insert', 2, 'b = a'], ['insert', 3, 'c = b'], ['insert', 4, 'p = q a'], ['insert', 5, 'q = p']],
      [['modify', 2, 'b =']],
    ], { 1: 3, 2: 1, 3: 2, 4: 'circular', 5: 'circular' }],
    ['joined by a second definer of a name', [
      [['insert', 1, 'x = y'], ['insert', 2, 'y =']],
      [['remove', 2], ['insert', 3, 'y = x']],
    ], { 1: 'circular', 3: 'circular' }],
    ['moved to other cells by a remove and an insert in one update', [
      [['insert', 1, 'x = y'], ['insert', 2, 'y = x'], ['insert', 3, 'u = v'], ['insert', 4, 'v =']],
      [['remove', 2], ['insert', 5, 'y ='], ['modify', 4, 'v = u']],
    ], { 1: 2, 3: 'circular', 4: 'circular', 5: 1 }],
  ])('%s', async (_, batches, expected) => {
    const graph = new Graph();
    for (const batch of batches) graph.apply(batch);
    expect(await graph.shown()).toEqual(expected);
  });

  it('runs a chain of 20,000 cells sent in slices, marks it when closed into a ring, and unmarks it when the ring is cut', async () => {
    const count = 20_000;
    const graph = new Graph();
    const formula = (i: number) => (i === 1 ? 'c1 =' : `c${i} = c${i - 1}`);
    for (let start = 1; start <= count; start += 200) {
      const slice: Step[] = [];
      for (let i = Math.min(count, start + 199); i >= start; i--) slice.push(['insert', i, formula(i)]);
      graph.apply(slice);
    }
    let shown = await graph.shown();
    expect(shown[count]).toBe(count);
    graph.apply([['modify', 1, `c1 = c${count}`]]);
    shown = await graph.shown();
    expect(Object.values(shown).every((s) => s === 'circular')).toBe(true);
    graph.apply([['modify', count / 2, `c${count / 2} =`]]);
    shown = await graph.shown();
    // The ring is a chain again, starting at the cell that now reads nothing.
    expect(shown[count / 2]).toBe(1);
    expect(shown[count]).toBe(count / 2 + 1);
    expect(shown[count / 2 - 1]).toBe(count);
  });

  it('marks what a search of the whole graph finds, after every step of a random sequence', async () => {
    // mulberry32: small, seeded, and even in its low bits.
    let seed = 7;
    const random = (n: number) => {
      seed = (seed + 0x6d2b79f5) | 0;
      let t = Math.imul(seed ^ (seed >>> 15), 1 | seed);
      t = (t + Math.imul(t ^ (t >>> 7), 61 | t)) ^ t;
      return Math.floor((((t ^ (t >>> 14)) >>> 0) / 2 ** 32) * n);
    };
    const names = ['a', 'b', 'c', 'd', 'e', 'f', 'g'];
    const graph = new Graph();
    for (let step = 0; step < 400; step++) {
      const batch: Step[] = [];
      for (let k = 1 + random(3); k > 0; k--) {
        const id = 1 + random(names.length);
        // A cell of id k always defines the k-th name, so no name has two definers.
        const reads = names.filter(() => random(4) === 0).join(' ');
        const formula = `${names[id - 1]} = ${reads}`;
        if (!graph.formulas.has(id)) batch.push(['insert', id, formula]);
        else batch.push(random(4) === 0 ? ['remove', id] : ['modify', id, formula]);
        if (batch.at(-1)![0] === 'remove') graph.formulas.delete(id);
        else graph.formulas.set(id, formula);
      }
      graph.apply(batch);
      const want = expected(graph.formulas);
      expect(errorsAlike(await graph.shown(), want), `after step ${step}: ${JSON.stringify([...graph.formulas])}`).toEqual(want);
    }
  });
});

/**
 * What every cell shows, worked out from the whole graph at once: its value, "circular"
 * for a cell on a cycle, or for one whose inputs fail, the errors it may show (which one
 * depends on which input fails first).
 */
function expected(formulas: ReadonlyMap<number, string>): Record<number, number | string | string[]> {
  const cells = new Map([...formulas.values()].map((formula) => {
    const { output, inputs } = definition(formula);
    return [output!, inputs] as const;
  }));
  const reaches = (from: string, to: string, seen = new Set<string>()): boolean =>
    (cells.get(from) ?? []).some((next) => next === to || (!seen.has(next) && (seen.add(next), reaches(next, to, seen))));
  const value = (name: string): number | Set<string> => {
    if (!cells.has(name)) return new Set([`${name} is not defined`]);
    if (reaches(name, name)) return new Set(['circular']);
    let sum = 0;
    const errors = new Set<string>();
    for (const input of cells.get(name)!) {
      const v = value(input);
      if (typeof v === 'number') sum += v;
      else for (const error of v) errors.add(error);
    }
    return errors.size ? errors : sum + 1;
  };
  const shown: Record<number, number | string | string[]> = {};
  for (const [id, formula] of formulas) {
    const v = value(formula.split('=')[0].trim());
    shown[id] = typeof v === 'number' ? v : v.size === 1 ? [...v][0] : [...v].sort();
  }
  return shown;
}

/** What the graph shows, an error among several possible ones written as all of them. */
function errorsAlike(shown: Record<number, number | string>, expected: Record<number, number | string | string[]>): Record<number, number | string | string[]> {
  return Object.fromEntries(Object.entries(shown).map(([id, s]) => {
    const want = expected[Number(id)];
    return [id, Array.isArray(want) && typeof s === 'string' && want.includes(s) ? want : s];
  }));
}
