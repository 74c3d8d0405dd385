// The protocol around the cells: hello and reload, the four requests, the messages the
// page sends on its own (links, keys, themes), and the rendering builtins.
import { describe, expect, it } from 'vitest';
import { writeFile } from 'node:fs/promises';
import { join } from 'node:path';
import { DateMillisecond, Table, tableToIPC, vectorFromArray } from 'apache-arrow';
import { parquetWriteBuffer } from 'hyparquet-writer';
import type { Driver, Harness, Recorded } from './testing/harness.ts';
import { useHarness } from './testing/hooks.ts';
import { expression, insert, modify, program, syntaxError, template, transpiled } from './testing/cells.ts';

let harness: Harness;
let d: Driver;
useHarness((h, driver) => {
  harness = h;
  d = driver;
});

const ofType = (messages: Recorded[], type: string) => messages.filter((m) => m.type === type);

describe('hello and reload', () => {
  it('answers the editor’s hello and ignores windows other than its parent', async () => {
    await d.start([]);
    await d.send({ type: 'hello' });
    await d.waitForMessage((m) => m.type === 'hello');
    // A second frame of the host page posts straight to the runtime frame.
    await d.page.evaluate(() => {
      const other = document.createElement('iframe');
      other.srcdoc = '<script>parent.frames[0].postMessage({type: "hello"}, "*"); parent.frames[0].postMessage({type: "retitle", key: "intruder"}, "*");</script>';
      document.body.append(other);
    });
    await new Promise((r) => setTimeout(r, 300));
    const messages = await d.messages();
    expect(ofType(messages, 'hello')).toHaveLength(1);
    expect(messages.filter((m) => m.key === 'intruder')).toEqual([]);
    await d.page.evaluate(() => document.querySelectorAll('iframe:not(#frame)').forEach((f) => f.remove()));
  });

  it('reloads on "reload", says hello again and shows only what the next init and update hold', async () => {
    await d.start([insert(1, expression('"before"'))]);
    await d.until(1, 'before');
    await d.send({ type: 'reload' });
    await d.waitForMessage((m) => m.type === 'hello');
    await d.frame.waitForFunction(() => document.querySelector('.qv-column') !== null);
    expect(await d.frame.locator('.qv-output').count()).toBe(0);
    await d.start([insert(2, expression('"after"'))]);
    await d.until(2, 'after');
    expect(await d.frame.locator('.qv-output').count()).toBe(1);
  });

  it('starts afresh on every init', async () => {
    await d.start([insert(1, expression('"one"', [], 'one'))]);
    await d.until(1, 'one');
    await d.start([insert(2, expression('one', ['one']))]);
    await d.until(2, 'RuntimeError: one is not defined', { rejected: true });
    expect(await d.frame.locator('.qv-output').count()).toBe(1);
  });
});

describe('requests', () => {
  const answers = async (key: string) => (await d.messages()).filter((m) => m.key === key);

  it.each([
    ['the first Markdown heading', [insert(1, template('md', 'Some text\n\n## The *real* title\n\n# Later'), null, 'md')], 1, 'The real title'],
    ['the first line of text', [insert(1, expression('"first line\\nsecond"'))], 1, 'first line'],
    ['a cell that shows nothing', [insert(1, program('const a = 1;', [], ['a']))], 1, 'Untitled'],
    ['a failed cell', [insert(1, syntaxError('Unexpected token (1:1)'))], 1, 'Untitled'],
    ['an empty notebook', [], undefined, 'Untitled'],
  ])('retitle from %s', async (_, actions, id, title) => {
    await d.start(actions);
    const answer = await d.request({ type: 'retitle', id });
    expect(answer).toEqual({ type: 'retitle', key: answer.key, title });
    await new Promise((r) => setTimeout(r, 50));
    expect(await answers(answer.key as string)).toHaveLength(1);
  });

  it('waits for the first cell’s run before deriving a title', async () => {
    await d.start([insert(1, expression('new Promise((r) => setTimeout(() => r(md`# Late title`), 300))', ['md']))]);
    const answer = await d.request({ type: 'retitle', id: 1 });
    expect(answer.title).toBe('Late title');
  });

  it('inspect answers structured-clone-safe displays and values', async () => {
    await d.start([
      insert(1, expression('({a: 1, list: [1, 2, 3], f() {}})', [], 'obj')),
      insert(2, expression('html`<p>Hello <b>world</b></p>`', ['html'])),
      insert(3, expression('missing', ['missing'])),
    ]);
    await d.until(3, 'RuntimeError: missing is not defined', { rejected: true });
    const first = await d.request({ type: 'inspect', id: 1 });
    expect(first.displays).toEqual([{ type: 'text', content: '{a: 1, list: Array(3) [1, 2, 3], f: ƒ f()}' }]);
    expect(first.values).toEqual({ obj: { type: 'object', preview: '{a: 1, list: Array(3) [1, 2, 3], f: ƒ f()}' } });
    const second = await d.request({ type: 'inspect', id: 2 });
    expect(second.displays).toEqual([{ type: 'html', content: '<p>Hello <b>world</b></p>' }]);
    const third = await d.request({ type: 'inspect', id: 3 });
    expect(third.displays).toEqual([{ type: 'error', content: 'RuntimeError: missing is not defined' }]);
    expect(third.values).toEqual({ error: 'RuntimeError: missing is not defined' });
    expect((await d.request({ type: 'inspect', id: 99 })).displays).toEqual([]);
  });

  it('offers and exports an SVG output as an image/svg+xml blob named after the notebook', async () => {
    await d.start([
      insert(1, template('md', '# My Notebook'), null, 'md'),
      insert(2, template('html', '<svg width="20" height="10"><circle cx="5" cy="5" r="4"/></svg>'), null, 'html'),
      insert(3, expression('Inputs.table([{a: 1, b: "x"}, {a: 2, b: "y, z"}])', ['Inputs'])),
    ]);
    await d.until(3, /2 rows/);
    await d.request({ type: 'retitle', id: 1 });
    const offered = await d.request({ type: 'findExports', ids: [2] });
    expect(offered.mimeTypes).toEqual(['image/svg+xml', 'text/html']);
    const exported = await d.request({ type: 'getExports', ids: [2], mimeType: 'image/svg+xml' });
    const blobs = exported.blobs as { title: string; blob: { blobType: string }; text: string }[];
    expect(blobs.map((b) => [b.title, b.blob.blobType])).toEqual([['my-notebook-2.svg', 'image/svg+xml']]);
    expect(blobs[0].text).toMatch(/^<svg [^>]*xmlns="http:\/\/www.w3.org\/2000\/svg"[^>]*><circle/);
    const csv = await d.request({ type: 'getExports', ids: [1, 3], mimeType: 'text/csv' });
    expect((csv.blobs as { title: string; text: string }[]).map((b) => [b.title, b.text])).toEqual([['my-notebook-3.csv', 'a,b\n1,x\n2,"y, z"']]);
  });
});

describe('reports', () => {
  // Replays the "update" messages as the editor applies them (heights, then statuses) and
  // gives, for each settled status of a cell, the height the editor knew at that moment.
  const heightsAtSettling = (messages: Recorded[], id: number) => {
    let height: number | undefined;
    const seen: [string, number | undefined][] = [];
    for (const m of ofType(messages, 'update')) {
      for (const [cell, h] of (m.resizes as [number, number][] | undefined) ?? []) if (cell === id) height = h;
      for (const [cell, s] of (m.statuses as [number, string][] | undefined) ?? []) if (cell === id && s !== 'pending') seen.push([s, height]);
    }
    return seen;
  };
  const shownHeight = async (id: number) => (await d.geometry()).find((box) => box.id === id)!.height;

  it('sends a settled cell’s height in the same message as its status', async () => {
    await d.start([
      insert(1, expression('"shown"')),
      insert(2, program('const a = 1;', [], ['a'])),
      insert(3, expression('new Promise((r) => setTimeout(() => r("late"), 200))')),
      insert(4, syntaxError('Unexpected token (1:1)')),
    ]);
    await d.until(1, 'shown');
    await d.until(3, 'late');
    await d.until(4, 'SyntaxError: Unexpected token (1:1)', { rejected: true });
    const messages = await d.messages();
    for (const id of [1, 3]) expect(heightsAtSettling(messages, id)).toEqual([['fulfilled', await shownHeight(id)]]);
    expect(await shownHeight(1)).toBeGreaterThan(0);
    expect(heightsAtSettling(messages, 2)).toEqual([['fulfilled', 0]]);
    expect(heightsAtSettling(messages, 4)).toEqual([['rejected', await shownHeight(4)]]);

    // A taller value on a re-run comes with its status too; a height the editor has is not sent again.
    await d.send({ type: 'update', actions: [modify(1, expression('"one\\ntwo\\nthree"'))] });
    await d.until(1, 'one\ntwo\nthree', { runs: 1 });
    await new Promise((r) => setTimeout(r, 100));
    const after = await d.messages();
    const settled = heightsAtSettling(after, 1);
    expect(settled).toHaveLength(2);
    expect(settled[1]).toEqual(['fulfilled', await shownHeight(1)]);
    expect(settled[1][1]).toBeGreaterThan(settled[0][1]!);
    const resizes = ofType(after, 'update').flatMap((m) => ((m.resizes as [number, number][] | undefined) ?? []).filter(([cell]) => cell === 1));
    expect(new Set(resizes.map(([, h]) => h)).size).toBe(resizes.length);
  });
});

describe('messages of the page', () => {
  it('opens links in the browser instead of the frame', async () => {
    await d.start([insert(1, template('md', 'See [the guide](https://example.invalid/guide) and [a file](./notes.html).'), null, 'md')]);
    await d.until(1, /See the guide/);
    await d.frame.locator('a', { hasText: 'the guide' }).click();
    await d.frame.locator('a', { hasText: 'a file' }).click();
    await d.waitForMessage((m) => m.type === 'open' && m.href !== 'https://example.invalid/guide');
    const opened = ofType(await d.messages(), 'open').map((m) => m.href);
    expect(opened).toEqual(['https://example.invalid/guide', `${harness.origin}/L/notes.html`]);
    expect(d.frame.url()).toBe(`${harness.origin}/index.html`);
  });

  it('lets the browser save download links of the page’s own data, and opens other ones', async () => {
    await writeFile(join(harness.folder, 'notes.csv'), 'from,the folder\n');
    await d.start([
      insert(1, template('html', [
        '<a download="data.csv" href="data:text/csv,a%2Cb%0A1%2C2%0A">data</a>',
        '<a download="own.csv" href="notes.csv">own</a>',
        '<a download="far.csv" href="https://example.invalid/far.csv">far</a>',
      ].join(' ')), null, 'html'),
      insert(2, expression('html`<a download="made.txt" href=${URL.createObjectURL(new Blob(["made here"], {type: "text/plain"}))}>blob</a>`', ['html'])),
    ]);
    await d.until(2, 'blob');
    const saved: [string, string][] = [];
    for (const name of ['data', 'own', 'blob']) {
      const [download] = await Promise.all([d.page.waitForEvent('download'), d.frame.locator('a', { hasText: name }).click()]);
      const stream = await download.createReadStream();
      const chunks: Buffer[] = [];
      for await (const chunk of stream) chunks.push(chunk as Buffer);
      saved.push([download.suggestedFilename(), Buffer.concat(chunks).toString()]);
    }
    expect(saved).toEqual([['data.csv', 'a,b\n1,2\n'], ['own.csv', 'from,the folder\n'], ['made.txt', 'made here']]);
    await d.frame.locator('a', { hasText: 'far' }).click();
    await d.waitForMessage((m) => m.type === 'open');
    expect(ofType(await d.messages(), 'open').map((m) => m.href)).toEqual(['https://example.invalid/far.csv']);
    expect(d.frame.url()).toBe(`${harness.origin}/index.html`);
  });

  it('hands Escape and the focus chords back to the editor, unless an output uses the key', async () => {
    await d.start([insert(1, expression('html`<input id="plain"> <input id="own" onkeydown="if (event.key === \'Escape\') event.preventDefault()">`', ['html']))]);
    await d.until(1, /^\s*$/);
    await d.frame.locator('#own').press('Escape');
    await d.frame.locator('#plain').press('Escape');
    await d.frame.locator('#plain').press('Alt+Tab');
    await d.frame.locator('#plain').press('Shift+Alt+Tab');
    const types = (await d.messages()).map((m) => m.type).filter((t) => ['escape', 'focusFirst', 'focusLast'].includes(t));
    expect(types).toEqual(['escape', 'focusFirst', 'focusLast']);
  });

  it('asks the editor to scroll to a focused element outside its window, and keeps forms from navigating', async () => {
    await d.start([insert(1, expression('html`<form action="/elsewhere"><input id="near"></form><div style="height: 1500px"></div><input id="far">`', ['html']))]);
    await d.until(1, /^\s*$/);
    await d.frame.locator('#near').focus();
    await d.frame.locator('#near').press('Enter');
    // A focus that scrolls nothing by itself (as when the engine does not scroll the editor's page).
    await d.frame.locator('#far').evaluate((el: HTMLElement) => el.focus({ preventScroll: true }));
    const scroll = await d.waitForMessage((m) => m.type === 'scroll');
    const top = await d.frame.locator('#far').evaluate((el) => el.getBoundingClientRect().top);
    expect(scroll).toEqual({ type: 'scroll', top: Math.round(top - 64), left: 0 });
    expect(ofType(await d.messages(), 'scroll')).toHaveLength(1);
    expect(d.frame.url()).toBe(`${harness.origin}/index.html`);
  });

  it('applies a theme and reports its background', async () => {
    await d.start([{ type: 'theme', theme: 'deep-space' }]);
    await d.waitForMessage((m) => m.type === 'background' && m.color === '#000000');
    expect(await d.frame.evaluate(() => getComputedStyle(document.body).backgroundColor)).toBe('rgb(0, 0, 0)');
  });
});

describe('builtins', () => {
  it('renders Markdown with interpolated values and nodes, HTML, TeX and DOT', async () => {
    await d.start([
      insert(1, expression('"world"', [], 'who')),
      insert(2, template('md', '# Hello ${who}\n\nA ${html`<b class="inner">node</b>`} inside *text*.', ['who', 'html']), null, 'md'),
      insert(3, template('tex.block', '\\frac{a}{b} + \\sqrt{x}'), null, 'tex'),
      insert(4, template('dot', 'digraph { a -> b }'), null, 'dot'),
      insert(5, expression('html({raw: ["<em>from a file</em>"]})', ['html'])),
      insert(6, expression('tex`x^2`', ['tex'])),
    ]);
    await d.until(2, /^Hello world\s+A node inside text\.$/);
    expect(await d.frame.locator('.qv-output[data-id="2"] h1').innerText()).toBe('Hello world');
    expect(await d.frame.locator('.qv-output[data-id="2"] b.inner').count()).toBe(1);
    await d.page.waitForFunction(() => (window as unknown as { workerState: Record<number, number> }).workerState[3] === 1);
    expect(await d.frame.locator('.qv-output[data-id="3"] .katex-display .mfrac').count()).toBe(1);
    expect(await d.frame.locator('.qv-output[data-id="6"] .katex').count()).toBe(1);
    await d.page.waitForFunction(() => (window as unknown as { workerState: Record<number, number> }).workerState[4] === 1);
    expect(await d.frame.locator('.qv-output[data-id="4"] svg.qv-dot g.node').count()).toBe(2);
    await d.until(5, 'from a file');
    expect(await d.frame.locator('.qv-output[data-id="5"] em').count()).toBe(1);
  });

  it('reads attached files by format, typed CSV, Arrow and Parquet included', async () => {
    await writeFile(join(harness.folder, 'data.csv'), 'name,value,day\nA,1.5,2024-01-02\nB,,2024-02-03\n');
    const day = new Date(Date.UTC(2024, 0, 2));
    await writeFile(join(harness.folder, 'data.arrow'), tableToIPC(new Table({ name: vectorFromArray(['A', 'B']), day: vectorFromArray([day, null], new DateMillisecond()) }), 'stream'));
    await writeFile(join(harness.folder, 'data.parquet'), new Uint8Array(parquetWriteBuffer({ columnData: [{ name: 'name', data: ['A', 'B'], type: 'STRING' }, { name: 'day', data: [day, null], type: 'TIMESTAMP' }] })));
    const described = '.map((r) => [r.name, r.value, r.day instanceof Date].join(":")).join(" ")';
    await d.start([
      insert(1, expression('FileAttachment("data.csv").csv({typed: true})', ['FileAttachment'], 'rows')),
      insert(2, expression(`rows${described}`, ['rows'])),
      insert(3, expression('FileAttachment("missing.csv").text()', ['FileAttachment'])),
      insert(4, expression(`FileAttachment("data.arrow").arrow().then((t) => t${described})`, ['FileAttachment'])),
      insert(5, expression(`FileAttachment("data.parquet").parquet().then((t) => t${described})`, ['FileAttachment'])),
      insert(6, expression('FileAttachment("data.csv").parquet()', ['FileAttachment'])),
    ]);
    await d.until(2, 'A:1.5:true B::true');
    await d.until(3, 'File not found: missing.csv', { rejected: true });
    await d.until(4, 'A::true B::false');
    await d.until(5, 'A::true B::false');
    await d.until(6, /^Invalid Parquet file: data\.csv: /, { rejected: true });
  });

  it('offers inputs whose values change with the user’s input', async () => {
    await d.start([
      insert(1, { body: 'function viewof$choice(Inputs){return(\nInputs.select(["red", "green"], {value: "green", label: "Colour"})\n)}', inputs: ['Inputs'], output: 'viewof$choice', autodisplay: true, autoview: true }, null, 'qvjs'),
      insert(2, { body: 'function viewof$clicks(Inputs){return(\nInputs.button("Add")\n)}', inputs: ['Inputs'], output: 'viewof$clicks', autodisplay: true, autoview: true }, null, 'qvjs'),
      insert(3, { body: 'function viewof$on(Inputs){return(\nInputs.checkbox(["a", "b"], {value: ["b"]})\n)}', inputs: ['Inputs'], output: 'viewof$on', autodisplay: true, autoview: true }, null, 'qvjs'),
      insert(4, expression('`${choice} ${clicks} ${on}`', ['choice', 'clicks', 'on'])),
    ]);
    await d.until(4, 'green 0 b');
    await d.frame.locator('.qv-output[data-id="1"] select').selectOption({ label: 'red' });
    await d.frame.locator('.qv-output[data-id="2"] button').click();
    await d.frame.locator('.qv-output[data-id="2"] button').click();
    await d.frame.locator('.qv-output[data-id="3"] input').first().check();
    await d.until(4, 'red 2 a,b');
  });
});

describe('type', () => {
  it('shows outputs in the editor’s own faces, loaded with the page rather than looked up among the system’s fonts', async () => {
    await d.start([insert(1, transpiled(1, 'md', '# Heading\n\nText with `code`.'), null, 'md')]);
    await d.until(1, /Heading/);
    const faces = await d.frame.evaluate(async () => {
      await document.fonts.ready;
      const family = (selector: string) => getComputedStyle(document.querySelector(selector)!).fontFamily;
      return {
        loaded: [...document.fonts].filter((face) => face.status === 'loaded').map((face) => `${face.family.replace(/"/g, '')} ${face.weight}`),
        text: family('.qv-md p'),
        code: family('.qv-md code'),
      };
    });
    expect(faces.loaded).toEqual(expect.arrayContaining(['Inter 400', 'Inter 700', 'Spline Sans Mono 400']));
    expect(faces.text).toMatch(/^Inter\b/);
    expect(faces.code).toMatch(/^"?Spline Sans Mono"?/);
  });
});
