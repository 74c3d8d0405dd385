// Notebook imports in the runtime page: the stand-in module service compiles the fixture
// notebooks in tools/standins/notebooks/, and cells transpiled as the editor transpiles
// them import from it.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { settings } from 'virtual:settings';
import type { Driver, Harness } from './testing/harness.ts';
import { useHarness } from './testing/hooks.ts';
import { insert, transpiled } from './testing/cells.ts';
import { startService, type RunningService } from '../../tools/standins/core.ts';
import { routes } from '../../tools/standins/routes/modules.ts';

let d: Driver;
let harness: Harness;
useHarness((h, driver) => {
  harness = h;
  d = driver;
});
let modules: RunningService;
beforeAll(async () => {
  modules = await startService({ name: 'modules', port: 0, routes });
});
afterAll(async () => {
  await modules?.close();
});

// A cell as the editor sends it, loading from the stand-in on its free port.
function cell(id: number, mode: string, value: string) {
  const fields = transpiled(id, mode, value);
  return insert(id, { ...fields, body: fields.body.replaceAll(settings.notebookModuleOrigin, modules.origin) }, null, mode);
}

// A module the stand-in answers for `path` instead of a compiled fixture.
function scripted(path: string, module: object) {
  modules.rules.push({ method: 'GET', path, headers: { 'content-type': 'text/javascript', 'access-control-allow-origin': '*' }, body: `export default ${JSON.stringify(module)};` });
}

describe('notebook imports', () => {
  it('imports plain values, a view and a value that changes over time, each live', async () => {
    await d.start([
      cell(1, 'qvjs', 'import {greeting, viewof size, doubled, ticks} from "@example/basics"'),
      cell(2, 'qvjs', 'shout = greeting.toUpperCase()'),
      cell(3, 'qvjs', 'viewof size'),
      cell(4, 'qvjs', '`${size} doubled is ${doubled}`'),
      cell(5, 'js', '(globalThis.seen ??= []).push(ticks), ticks * 10'),
    ]);
    await d.until(2, 'HELLO FROM BASICS');
    await d.until(4, '3 doubled is 6');
    // The imported notebook's own view, drawn here; its input re-runs both notebooks' readers.
    await d.frame.locator('.qv-output[data-id="3"] input[type=range]').fill('7');
    await d.until(4, '7 doubled is 14');
    // The generator yields 1, 2, 3: each value reaches the reader, one run each.
    await d.until(5, '30');
    expect(await d.frame.evaluate(() => (globalThis as { seen?: number[] }).seen)).toEqual([1, 2, 3]);
    // Only the module is asked for, once per run of the importing cell.
    expect(modules.records.map((r) => `${r.path}?${new URLSearchParams(r.query)}`)).toEqual(['/@example/basics.js?v=4']);
  });

  it('stops the imported notebook when the importing cell goes', async () => {
    scripted('/@example/forever.js', { version: 1, cells: [
      { body: 'function* forever(){\n{ try { let i = 0; while (true) yield ++i; } finally { globalThis.importStopped = true; } }\n}', inputs: [], output: 'forever', autodisplay: true },
    ] });
    await d.start([cell(1, 'js', 'import {forever} from "quorvalent:@example/forever";'), cell(2, 'js', 'forever')]);
    await d.until(2, /^\d+$/, { runs: 1 });
    expect(await d.frame.evaluate(() => (globalThis as { importStopped?: boolean }).importStopped)).toBeUndefined();
    await d.send({ type: 'update', actions: [{ type: 'remove', id: 1 }] });
    await d.until(2, 'RuntimeError: forever is not defined', { rejected: true });
    await d.frame.waitForFunction(() => (globalThis as { importStopped?: boolean }).importStopped === true);
  });

  it('fails the importing cell with one clear message for a missing name or notebook', async () => {
    const noise: string[] = [];
    d.page.on('console', (message) => {
      if (/cors|cross-origin|access-control/i.test(message.text())) noise.push(message.text());
    });
    await d.start([
      cell(1, 'js', 'import {nothing} from "quorvalent:@example/basics";'),
      cell(2, 'qvjs', 'import {x} from "@example/missing"'),
      cell(3, 'qvjs', 'x + 1'),
      cell(4, 'qvjs', 'import {y} from "@example/basics/../../secret"'),
    ]);
    await d.until(1, "SyntaxError: export 'nothing' not found", { rejected: true });
    await d.until(2, 'notebook @example/missing could not be loaded: HTTP 404 Not Found', { rejected: true });
    await d.until(3, 'notebook @example/missing could not be loaded: HTTP 404 Not Found', { rejected: true });
    await d.until(4, /^notebook .* could not be loaded: HTTP 404 Not Found$/, { rejected: true });
    expect(noise).toEqual([]);
  });

  it('keeps the importing notebook\'s interpreter and files from imported cells', async () => {
    const { writeFile } = await import('node:fs/promises');
    await writeFile(`${harness.folder}/local.txt`, 'local');
    scripted('/@example/files.js', { version: 1, cells: [
      { body: '(FileAttachment) => {\nreturn (\nFileAttachment("local.txt").text()\n)\n}', inputs: ['FileAttachment'], output: 'file', autodisplay: true },
    ] });
    scripted('/@example/json.js', { cells: [] });
    await d.start([
      cell(1, 'qvjs', 'import {file} from "@example/files"'),
      cell(2, 'qvjs', 'file'),
      cell(3, 'qvjs', 'import {z} from "@example/json"'),
    ]);
    await d.until(2, 'FileAttachment is not available in an imported notebook', { rejected: true });
    await d.until(3, 'TypeError: the imported module is not a notebook module', { rejected: true });
  });
});
