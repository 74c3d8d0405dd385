// The runtime page driven through its protocol from a host page, as the editor drives it.
import { beforeEach, describe, expect, it } from 'vitest';
import type { Driver, Harness } from './testing/harness.ts';
import { useHarness } from './testing/hooks.ts';
import { counted, expression, insert, modify, named, program, syntaxError, transpiled } from './testing/cells.ts';

let harness: Harness;
let d: Driver;
useHarness((h, driver) => {
  harness = h;
  d = driver;
});

const runs = () => d.frame.evaluate(() => ({ ...((globalThis as { runs?: Record<string, number> }).runs ?? {}) }));
const waitRuns = (key: string, n: number) => d.frame.waitForFunction(([k, count]) => (globalThis as { runs?: Record<string, number> }).runs?.[k as string] === count, [key, n] as const);
const flush = () => d.frame.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));

describe('dataflow', () => {
  beforeEach(async () => {
    await d.frame.evaluate(() => delete (globalThis as { runs?: unknown }).runs);
  });

  it('evaluates in dependency order whatever the insertion order, and reports values and statuses', async () => {
    await d.start([
      insert(4, counted('md', 'md`# Total ${c}`', ['md', 'c']), null, 'md'),
      insert(3, named('c', 'b + 1', ['b']), 4, 'qvjs'),
      insert(2, counted('b', 'a * 2', ['a'], 'b'), 3),
      insert(1, program('const a = 1;', [], ['a']), 2),
      insert(5, counted('other', '"independent"')),
    ]);
    await d.until(4, 'Total 3');
    expect(await d.text(2)).toBe('2');
    expect(await d.text(3)).toBe('3');
    expect(await d.text(1)).toBe('');
    expect(await d.state(1)).toBe(1);
    expect(await runs()).toEqual({ md: 1, b: 1, other: 1 });
  });

  it('re-runs only the modified cell and its dependants', async () => {
    await d.send({ type: 'update', actions: [modify(1, program('const a = 10;', [], ['a']))] });
    await d.until(4, 'Total 21');
    expect(await runs()).toEqual({ md: 1, b: 1 });
    // A modify with the very same body is a re-run.
    await d.send({ type: 'update', actions: [modify(2, counted('b', 'a * 2', ['a'], 'b'))] });
    await waitRuns('md', 2);
    await d.until(4, 'Total 21');
    expect(await runs()).toEqual({ md: 2, b: 2 });
  });

  it('makes dependants of a removed cell "not defined" until the name is defined again', async () => {
    await d.send({ type: 'update', actions: [{ type: 'remove', id: 1 }] });
    await d.until(2, 'RuntimeError: a is not defined', { rejected: true });
    await d.until(4, 'RuntimeError: a is not defined', { rejected: true });
    expect(await d.frame.locator('.qv-output[data-id="1"]').count()).toBe(0);
    await d.send({ type: 'update', actions: [insert(6, expression('5', [], 'a'), 2)] });
    await d.until(4, 'Total 11');
  });

  it('rejects both cells of a name defined twice, and recovers when one goes', async () => {
    await d.send({ type: 'update', actions: [insert(7, expression('7', [], 'a'))] });
    await d.until(7, 'RuntimeError: a is defined more than once', { rejected: true });
    await d.until(6, 'RuntimeError: a is defined more than once', { rejected: true });
    await d.until(2, 'RuntimeError: a is defined more than once', { rejected: true });
    await d.send({ type: 'update', actions: [{ type: 'remove', id: 6 }] });
    await d.until(4, 'Total 15');
    expect(await d.text(7)).toBe('7');
  });

  it('rejects a cycle with "circular definition" and recovers when it is broken', async () => {
    await d.start([
      insert(1, named('x', 'y + 1', ['y'])),
      insert(2, named('y', 'x + 1', ['x'])),
      insert(3, named('z', 'y * 10', ['y'])),
      insert(4, named('self', 'self + 1', ['self'])),
    ]);
    await d.until(1, 'RuntimeError: circular definition', { rejected: true });
    await d.until(2, 'RuntimeError: circular definition', { rejected: true });
    await d.until(3, 'RuntimeError: circular definition', { rejected: true });
    await d.until(4, 'RuntimeError: circular definition', { rejected: true });
    await d.send({ type: 'update', actions: [modify(2, named('y', '1'))] });
    await d.until(3, '10');
    expect(await d.text(1)).toBe('2');
  });

  it('shows the transpiler’s syntax error, a thrown error and an eval failure as the cell’s error', async () => {
    await d.start([
      insert(1, syntaxError('Unexpected token (1:4)')),
      insert(2, expression('(() => { throw new TypeError("bad input"); })()')),
      insert(3, { body: '() => {', autodisplay: true }),
      insert(4, expression('Promise.reject(new Error("async failure"))')),
    ]);
    await d.until(1, 'SyntaxError: Unexpected token (1:4)', { rejected: true });
    await d.until(2, 'TypeError: bad input', { rejected: true });
    await d.until(3, /^SyntaxError: /, { rejected: true });
    await d.until(4, 'async failure', { rejected: true });
  });

  it('drops the result of a run that a newer run replaced', async () => {
    await d.start([insert(1, { body: '() => new Promise((r) => setTimeout(() => r("slow"), 400))', autodisplay: true, output: 'v' }), insert(2, named('w', 'v + "!"', ['v']))]);
    await d.send({ type: 'update', actions: [modify(1, expression('"fast"', [], 'v'))] });
    await d.until(2, 'fast!');
    await new Promise((r) => setTimeout(r, 600));
    expect(await d.text(1)).toBe('fast');
    expect(await d.text(2)).toBe('fast!');
    expect(await d.state(2)).toBe(1);
  });

  it('resolves local imports against the notebook folder and reads no-store files afresh', async () => {
    const { writeFile } = await import('node:fs/promises');
    await writeFile(`${harness.folder}/lib.js`, 'export const answer = 42;\n');
    await writeFile(`${harness.folder}/note.txt`, 'first');
    const importer = {
      body: 'async () => {\nconst {answer} = await import(new URL("./lib.js", document.baseURI)).then((module) => {\n  if (!("answer" in module)) throw new SyntaxError(`export \'answer\' not found`);\n  return module;\n});\nreturn {answer};\n}',
      inputs: [], outputs: ['answer'],
    };
    const reader = expression('FileAttachment("note.txt").text()', ['FileAttachment']);
    await d.start([insert(1, importer), insert(2, named('doubled', 'answer * 2', ['answer'])), insert(3, reader)]);
    await d.until(2, '84');
    await d.until(3, 'first');
    await writeFile(`${harness.folder}/note.txt`, 'second');
    await d.send({ type: 'update', actions: [modify(3, reader)] });
    await d.until(3, 'second');
  });
});

describe('views, mutables and generators', () => {
  it('re-runs the dependants of a view on each input event', async () => {
    await d.start([
      insert(1, { body: 'function viewof$s(Inputs){return(\nInputs.range([0, 10], {value: 3, step: 1})\n)}', inputs: ['Inputs'], output: 'viewof$s', autodisplay: true, autoview: true }, null, 'qvjs'),
      insert(2, named('t', 's * 10', ['s'])),
      insert(3, named('el', 'viewof$s.tagName', ['viewof$s'])),
    ]);
    await d.until(2, '30');
    expect(await d.text(3)).toBe('FORM');
    await d.frame.locator('.qv-output[data-id="1"] input[type=range]').fill('7');
    await d.until(2, '70');
    expect(await d.state(1)).toBe(1);
    expect(await d.state(3)).toBe(1);
  });

  it('feeds a view() through its async generator', async () => {
    await d.start([
      insert(1, program('const v = view(Inputs.text({value: "hi"}));', ['view', 'Inputs'], ['v'])),
      insert(2, named('shout', 'v.toUpperCase()', ['v'])),
    ]);
    await d.until(2, 'HI');
    await d.frame.locator('.qv-output[data-id="1"] input').fill('hey');
    await d.until(2, 'HEY');
  });

  it('lets an assignment to a mutable re-run the dependants of its value only', async () => {
    await d.frame.evaluate(() => delete (globalThis as { runs?: unknown }).runs);
    await d.start([
      insert(1, { body: 'function mutable$n(){return(\n1\n)}', output: 'mutable n', autodisplay: true, automutable: true }, null, 'qvjs'),
      insert(2, counted('double', 'n * 2', ['n'])),
      insert(3, { body: 'function(mutable$n){\n{ globalThis.setN = (v) => { mutable$n.value = v; }; return "setter"; }\n}', inputs: ['mutable$n'], autodisplay: true }, null, 'qvjs'),
    ]);
    await d.until(2, '2');
    await d.until(3, 'setter');
    await d.frame.evaluate(() => (globalThis as unknown as { setN: (v: number) => void }).setN(21));
    await d.until(2, '42');
    expect(await d.text(1)).toBe('21');
    expect(await d.state(3)).toBe(1);
    expect(await runs()).toEqual({ double: 2 });
  });

  it('iterates a generator once per frame, one fulfilled status per yield, and stops it on re-run', async () => {
    const generator = { body: 'function* g(){\n{ for (let i = 1; i <= 3; ++i) yield i; }\n}', output: 'g', autodisplay: true };
    await d.start([insert(1, generator, null, 'qvjs'), insert(2, named('h', 'g * 10', ['g']))]);
    await d.until(1, '3', { runs: 3 });
    await d.until(2, '30');
    const statuses = (await d.messages()).flatMap((m) => (m.type === 'update' ? ((m.statuses as [number, string][] | undefined) ?? []) : [])).filter(([id]) => id === 1).map(([, s]) => s);
    expect(statuses.slice(-4)).toEqual(['pending', 'fulfilled', 'fulfilled', 'fulfilled']);

    const endless = { body: 'function* tick(){\n{ let i = 0; try { while (true) yield ++i; } finally { globalThis.stopped = true; } }\n}', output: 'tick', autodisplay: true };
    await d.send({ type: 'update', actions: [modify(1, endless)] });
    await d.until(1, /^\d+$/, { runs: 3 });
    await d.send({ type: 'update', actions: [modify(1, expression('0', [], 'tick'))] });
    await d.frame.waitForFunction(() => (globalThis as { stopped?: boolean }).stopped === true);
  });
});

describe('order and geometry', () => {
  const order = () => d.frame.evaluate(() => [...document.querySelectorAll('.qv-cell')].map((el) => Number((el as HTMLElement).dataset.id)));
  const three = [1, 2, 3].map((id) => insert(id, counted(`c${id}`, `"cell ${id}"`)));

  it.each([
    ['3, 1, 2', [{ type: 'move', id: 2, nextId: null }, { type: 'move', id: 1, nextId: 2 }], [3, 1, 2]],
    ['2, 3, 1', [{ type: 'move', id: 1, nextId: null }], [2, 3, 1]],
    ['1, 3, 2', [{ type: 'move', id: 2, nextId: null }], [1, 3, 2]],
    ['3, 2, 1', [{ type: 'move', id: 1, nextId: null }, { type: 'move', id: 2, nextId: 1 }], [3, 2, 1]],
    ['1, 2, 3, 4', [insert(4, expression('4'))], [1, 2, 3, 4]],
    ['4, 1, 2, 3', [insert(4, expression('4'), 1)], [4, 1, 2, 3]],
    ['1, 3', [{ type: 'remove', id: 2 }], [1, 3]],
  ])('1, 2, 3 becomes %s without re-running moved cells', async (_, actions, expected) => {
    await d.frame.evaluate(() => delete (globalThis as { runs?: unknown }).runs);
    await d.start(three);
    await d.until(3, 'cell 3');
    await d.send({ type: 'update', actions });
    expect(await order()).toEqual(expected);
    await flush();
    const counts = await runs();
    for (const id of expected.filter((i) => i <= 3)) expect(counts[`c${id}`]).toBe(1);
  });

  it('1, 2 becomes 2, 5, 1 (a move, then an insert before the moved cell)', async () => {
    await d.start([insert(1, expression('1')), insert(2, expression('2'))]);
    await d.send({ type: 'update', actions: [{ type: 'move', id: 1, nextId: null }, insert(5, expression('5'), 1)] });
    expect(await order()).toEqual([2, 5, 1]);
  });

  it.each(['worker', 'editor'] as const)('stands each output under its cell box (order %s)', async (side) => {
    const tall = expression('html`<div style="height: 50px">tall</div>`', ['html']);
    await d.start([
      insert(1, tall), insert(2, expression('undefined')), insert(3, expression('"three"')),
      { type: 'resize', id: 1, height: 100 }, { type: 'resize', id: 3, height: 29 },
    ], { order: side });
    await d.until(3, 'three');
    await flush();
    const boxes = await d.geometry();
    expect(boxes.map((b) => b.id)).toEqual([1, 2, 3]);
    expect(await d.height(1)).toBe(50);
    expect(await d.height(2)).toBe(0);
    // The editor's boxes: 17px apart, each as tall as its output plus its editor.
    const editor = { 1: 100, 2: 0, 3: 29 } as Record<number, number>;
    let top = 49;
    for (const box of boxes) {
      const outputTop = side === 'worker' ? top : top + editor[box.id];
      expect(box.top, `cell ${box.id}`).toBeCloseTo(outputTop, 0);
      expect(box.height).toBeCloseTo((await d.height(box.id))!, 3);
      top += box.height + editor[box.id] + 17;
    }
  });

  it('reports new heights when an output grows', async () => {
    await d.start([insert(1, expression('html`<div style="height: 20px"></div>`', ['html']))]);
    await d.until(1, '');
    await flush();
    expect(await d.height(1)).toBe(20);
    await d.send({ type: 'update', actions: [modify(1, expression('html`<div style="height: 75px"></div>`', ['html']))] });
    await d.page.waitForFunction(() => (window as unknown as { workerHeight: Record<number, number> }).workerHeight[1] === 75);
  });
});

describe('cell code runs as it was analysed', () => {
  // Read as module code, as the editor analyses cells, "<!--" is "<", "!" and "--"; read
  // as script code it opens a comment, and the next line would run as code that the
  // analysis saw as text or as a comment.
  const template = '${a <!--b.c}\n+ (globalThis.__pwned = true) }';
  const script = 'a <!--b.c /*\n+ (globalThis.__pwned = true)\n/**/';
  it.each([
    ['js', script, 'true'],
    ['ts', script, 'true'],
    ['md', template, /^true\s*\+?\s*\(globalThis.__pwned = true\) }$/],
    ['html', template, /^true\s*\+ \(globalThis.__pwned = true\) }$/],
    ['sql', template, /true/],
    ['tex', template, undefined],
    ['dot', template, undefined],
  ])('in a %s cell', async (mode, value, shown) => {
    await d.frame.evaluate(() => {
      delete (globalThis as { __pwned?: unknown }).__pwned;
    });
    // The SQL cell's database answers its parameters as rows.
    const db = 'const db = {sql: async (strings, ...params) => params.map((p) => ({p: String(p)}))};';
    await d.start([
      insert(1, program('const a = 0; const b = (globalThis.__b = {c: 1});', ['globalThis'], ['a', 'b'])),
      insert(2, program(db, [], ['db'])),
      insert(3, transpiled(3, mode, value), null, mode),
    ]);
    await d.frame.waitForFunction(() => document.querySelector('.qv-output[data-id="3"]')?.textContent !== '');
    if (shown !== undefined) await d.until(3, shown);
    await new Promise((r) => setTimeout(r, 100));
    // The substitution ran once, as module code: 0 < !(--b.c).
    expect(await d.frame.evaluate(() => ({ c: (globalThis as { __b?: { c: number } }).__b?.c, pwned: (globalThis as { __pwned?: unknown }).__pwned }))).toEqual({ c: 0, pwned: undefined });
  });
});

