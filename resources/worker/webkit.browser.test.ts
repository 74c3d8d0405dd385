// The runtime page in WebKitGTK, the engine of the program's windows: the protocol,
// the hash of cached results (which needs a secure context), KaTeX and the layout.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { join } from 'node:path';
import { cachePath } from '@quorvalent/notebook/cache-path';
import { startHarness, writeWithTime, type Harness } from './testing/harness.ts';
import { WebKitSession, webkitAvailable } from './testing/webkit.ts';
import { expression, insert, template } from './testing/cells.ts';

describe.skipIf(!webkitAvailable)('in WebKitGTK', () => {
  let harness: Harness;
  let webkit: WebKitSession;
  beforeAll(async () => {
    harness = await startHarness();
    webkit = await WebKitSession.start();
  });
  afterAll(async () => {
    await webkit?.close();
    await harness?.close();
  });

  it('evaluates a notebook and answers its requests', async () => {
    const python = 'print("cached")';
    await writeWithTime(join(harness.folder, await cachePath('python', 'text', python)), 'from the cache', new Date(Date.now() - 60_000));
    await webkit.navigate(harness.hostUrl);
    await webkit.waitFor('return window.messages.some((m) => m.type === "hello")');
    const actions = [
      insert(1, template('md', '# WebKit ${1 + 1}'), null, 'md'),
      insert(2, template('tex.block', '\\frac{a}{b}'), null, 'tex'),
      insert(3, expression(`Interpreter("python", {id: 3, format: "text"}).run(\`${python}\`).then((file) => file.text())`, ['Interpreter']), null, 'python'),
      insert(4, expression('html`<div style="height: 40px">box</div>`', ['html'])),
      { type: 'resize', id: 1, height: 29 },
    ];
    await webkit.run('window.send(arguments[0]); window.send(arguments[1]);', { type: 'init', order: 'worker', root: `${harness.origin}/L/`, proxy: '' }, { type: 'update', actions });
    await webkit.waitFor('return [1, 2, 3, 4].every((id) => window.workerState[id] === 1) && window.workerHeight[4] === 40');
    expect(await webkit.run('return window.messages.filter((m) => m.type === "interpret").length')).toBe(0);
    expect(await webkit.run('return window.messages.filter((m) => m.type === "cacheDate").map((m) => m.id)')).toEqual([3]);

    await webkit.run('window.send({ type: "retitle", key: "t", id: 1 }); window.send({ type: "inspect", key: "i", id: 3 }); window.send({ type: "inspect", key: "k", id: 2 });');
    const answers = await webkit.waitFor<Record<string, { title?: string; displays?: { type: string; content: string }[] }>>(
      'const a = Object.fromEntries(window.messages.filter((m) => m.key).map((m) => [m.key, m])); return a.t && a.i && a.k && a;');
    expect(answers.t.title).toBe('WebKit 2');
    expect(answers.i.displays).toEqual([{ type: 'text', content: 'from the cache' }]);
    expect(answers.k.displays?.[0].content).toContain('katex-display');
  });
});
