// DOT cells: Graphviz draws inline SVG in the theme's colours, its syntax errors are the
// cell's error, and its engine is fetched only by a page that draws a graph, once.
import { describe, expect, it } from 'vitest';
import type { Driver } from './testing/harness.ts';
import { useHarness } from './testing/hooks.ts';
import { expression, insert, template } from './testing/cells.ts';

let d: Driver;
const engineLoads: string[] = [];
useHarness((_h, driver) => {
  d = driver;
  d.page.on('request', (request) => {
    if (/\/assets\/viz-[^/]*\.js$/.test(new URL(request.url()).pathname)) engineLoads.push(request.url());
  });
});

const waitFulfilled = (id: number) => d.page.waitForFunction((i) => (window as unknown as { workerState: Record<number, number> }).workerState[i] >= 1, id);

/** The computed paint of the first element matching `selector` in the cell's output. */
const paint = (id: number, selector: string) => d.frame.locator(`.qv-output[data-id="${id}"] ${selector}`).first().evaluate((el) => {
  const style = getComputedStyle(el);
  return { fill: style.fill, stroke: style.stroke };
});

describe('dot', () => {
  it('fetches no engine for a page without graphs, then one for every graph after', async () => {
    await d.start([insert(1, template('md', '# No graphs'), null, 'md'), insert(2, expression('1 + 1'))]);
    await d.until(2, '2');
    expect(engineLoads).toEqual([]);

    await d.start([
      insert(1, template('dot', 'digraph { a -> b }'), null, 'dot'),
      insert(2, template('dot', 'graph { x -- y -- z }'), null, 'dot'),
      insert(3, template('dot', 'digraph { ${n} -> c }', ['n']), null, 'dot'),
      insert(4, expression('"q"', [], 'n')),
    ]);
    for (const id of [1, 2, 3]) await waitFulfilled(id);
    expect(engineLoads).toHaveLength(1);
    expect(await d.frame.locator('.qv-output[data-id="1"] > svg.qv-dot g.node').count()).toBe(2);
    expect(await d.frame.locator('.qv-output[data-id="2"] svg g.edge').count()).toBe(2);
    expect(await d.frame.locator('.qv-output[data-id="3"] svg g.node title').allTextContents()).toEqual(['q', 'c']);
    expect((await d.height(1)) ?? 0).toBeGreaterThan(100);
  });

  it('shows Graphviz’s message for a graph it cannot read, and recovers on the next edit', async () => {
    await d.start([insert(1, template('dot', 'digraph { a -> }'), null, 'dot')]);
    await d.until(1, "syntax error in line 1 near '}'", { rejected: true });
    expect(await d.frame.locator('.qv-output[data-id="1"] .qv-error').count()).toBe(1);
    await d.send({ type: 'update', actions: [{ type: 'modify', id: 1, ...template('dot', 'digraph { a -> b }') }] });
    await waitFulfilled(1);
    expect(await d.frame.locator('.qv-output[data-id="1"] svg.qv-dot').count()).toBe(1);
  });

  it('opens a graph’s node links through the editor instead of in the frame', async () => {
    await d.start([insert(1, template('dot', 'digraph { a [URL="https://example.invalid/a"] }'), null, 'dot')]);
    await waitFulfilled(1);
    await d.frame.locator('.qv-output[data-id="1"] g.node').click();
    const opened = await d.waitForMessage((m) => m.type === 'open');
    expect(opened.href).toBe('https://example.invalid/a');
    expect(d.frame.url()).toMatch(/\/index\.html$/);
  });

  it('draws default ink in the theme’s text colour on no page of its own, keeping named colours', async () => {
    await d.start([
      { type: 'theme', theme: 'air' },
      insert(1, template('dot', 'digraph { a -> b; b [color=red, fontcolor=blue] }'), null, 'dot'),
    ]);
    await waitFulfilled(1);
    const air = 'rgb(27, 30, 35)';
    expect(await paint(1, 'g.edge path')).toMatchObject({ stroke: air });
    expect(await paint(1, 'g.edge polygon')).toEqual({ fill: air, stroke: air });
    expect(await paint(1, 'g.node text')).toMatchObject({ fill: air });
    expect(await paint(1, 'g.graph > polygon')).toMatchObject({ fill: 'none' });
    expect(await paint(1, 'g.node:nth-of-type(2) ellipse')).toMatchObject({ stroke: 'rgb(255, 0, 0)' });
    expect(await paint(1, 'g.node:nth-of-type(2) text')).toMatchObject({ fill: 'rgb(0, 0, 255)' });

    // A theme change re-colours a graph already drawn.
    await d.send({ type: 'update', actions: [{ type: 'theme', theme: 'deep-space' }] });
    await d.waitForMessage((m) => m.type === 'background' && m.color === '#000000');
    expect(await paint(1, 'g.edge path')).toMatchObject({ stroke: 'rgb(223, 227, 234)' });
    expect(await paint(1, 'g.node text')).toMatchObject({ fill: 'rgb(223, 227, 234)' });
  });
});
