// The runtime page fed exactly as the editor feeds it: notebooks of every mode turned
// into update actions by the editor's own diff and the real transpiler.
import { describe, expect, it } from 'vitest';
import { join } from 'node:path';
import { cachePath } from '@quorvalent/notebook/cache-path';
import { loadTypeScript } from '../../notebook/src/typescript-cells.ts';
import { createEditorNotebook, type EditorCellInit as CellFields, type EditorNotebook } from '../../frontend/editor/state/notebook-state.ts';
import { buildUpdateActions, emptyRuntimeNotebook, loadTranspiler } from '../../frontend/editor/runtime/runtime-sync.ts';
import { writeWithTime, type Driver, type Harness } from './testing/harness.ts';
import { useHarness } from './testing/hooks.ts';

// The editor's transpiler works once it has loaded, and TypeScript cells once the compiler has.
await Promise.all([loadTranspiler(), loadTypeScript()]);

let harness: Harness;
let d: Driver;
useHarness((h, driver) => {
  harness = h;
  d = driver;
});

const notebook = (cells: CellFields[], theme = 'air') => createEditorNotebook({ cells, theme });
const ids = (nb: EditorNotebook) => nb.cells.map((c) => c.id);
const shown = () => d.frame.evaluate(() => [...document.querySelectorAll('.qv-cell')].map((el) => Number((el as HTMLElement).dataset.id)));

/** Sends the whole notebook as the editor does after a hello, and answers what it sent. */
async function open(nb: EditorNotebook): Promise<EditorNotebook> {
  await d.start(buildUpdateActions(emptyRuntimeNotebook(), nb));
  return nb;
}

async function change(previous: EditorNotebook, next: EditorNotebook): Promise<EditorNotebook> {
  await d.send({ type: 'update', actions: buildUpdateActions(previous, next) });
  return next;
}

describe('notebooks sent by the editor', () => {
  const python = 'import json\nprint(json.dumps([1, 2, 3]))';
  const cells: CellFields[] = [
    { id: 1, mode: 'md', value: '# Sum ${x}' },
    { id: 2, mode: 'js', value: 'const a = 1;' },
    { id: 3, mode: 'qvjs', value: 'x = a + 1' },
    { id: 4, mode: 'ts', value: 'let n: number = x * 3' },
    { id: 5, mode: 'html', value: '<b class="n">${n}</b>' },
    { id: 6, mode: 'tex', value: '\\frac{${n}}{2}' },
    { id: 7, mode: 'js', value: 'a +' },
    { id: 8, mode: 'python', value: python, format: 'json' },
    { id: 9, mode: 'qvjs', value: 'viewof s = Inputs.range([0, 10], {value: 4, step: 1})' },
    { id: 10, mode: 'js', value: 's * n' },
    { id: 11, mode: 'dot', value: 'digraph { a -> b }' },
  ];

  it('evaluates every mode and re-runs what an edit reaches', async () => {
    await writeWithTime(join(harness.folder, await cachePath('python', 'json', python)), '[1, 2, 3]', new Date(Date.now() - 60_000));
    let nb = await open(notebook(cells));
    expect(await shown()).toEqual(ids(nb));
    await d.until(1, 'Sum 2');
    await d.until(5, '6');
    await d.until(7, 'SyntaxError: Unexpected token (1:3)', { rejected: true });
    await d.until(8, 'Array(3) [1, 2, 3]');
    await d.until(10, '24');
    await d.until(11, /^a\s+b$/);
    expect(await d.frame.locator('.qv-output[data-id="11"] svg.qv-dot g.edge').count()).toBe(1);
    expect(await d.frame.locator('.qv-output[data-id="6"] .katex .mfrac').count()).toBe(1);

    nb = await change(nb, notebook(cells.map((c) => (c.id === 2 ? { ...c, value: 'const a = 10;', run: 1 } : c))));
    await d.until(1, 'Sum 11');
    await d.until(5, '33');
    await d.until(10, '132');
    const answer = await d.request({ type: 'retitle', id: 1 });
    expect(answer.title).toBe('Sum 11');
  });

  it.each([
    [[1, 2, 3], [3, 1, 2]],
    [[1, 2, 3], [2, 3, 1]],
    [[1, 2, 3], [3, 2, 1]],
    [[1, 2, 3], [4, 1, 2, 3]],
    [[1, 2, 3], [1, 3]],
    [[1, 2], [2, 5, 1]],
  ])('keeps the editor’s order: %j becomes %j', async (before, after) => {
    const cell = (id: number): CellFields => ({ id, mode: 'js', value: `"cell ${id}"` });
    const previous = await open(notebook(before.map(cell)));
    await d.until(before[before.length - 1], `cell ${before[before.length - 1]}`);
    await change(previous, notebook(after.map(cell)));
    expect(await shown()).toEqual(after);
    for (const id of after) await d.until(id, `cell ${id}`);
  });
});
