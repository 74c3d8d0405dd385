// Notebook imports in the real program: a notebook opened from the command line imports
// from a notebook that the stand-in module service publishes (tools/standins/notebooks/),
// and the imported names are live values in its runtime frame.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { join } from 'node:path';
import { serializeNotebook } from '../../notebook/src/file-format.ts';
import { normalizeNotebook } from '../../notebook/src/notebook.ts';
import { Program, buildDir, programAvailable, startOnNotebook, stopNotebookRun } from './program.ts';
import { ELEMENT } from '../webdriver.ts';

const notebookText = serializeNotebook(normalizeNotebook({
  title: 'Imports',
  cells: [
    { id: 1, mode: 'md', value: '# Imports' },
    { id: 2, mode: 'qvjs', value: 'import {greeting, viewof size, doubled} from "@example/basics"' },
    { id: 3, mode: 'qvjs', value: 'shout = greeting.toUpperCase()' },
    { id: 4, mode: 'qvjs', value: 'viewof size' },
    { id: 5, mode: 'qvjs', value: '`${size} doubled is ${doubled}`' },
    { id: 6, mode: 'js', value: 'import {nothing} from "quorvalent:@example/missing";' },
  ],
}));

describe.skipIf(!programAvailable())('notebook imports in the real program', () => {
  let program: Program;
  let folder: string;
  beforeAll(async () => {
    ({ program, folder } = await startOnNotebook('imports.html', notebookText, 'Imports'));
    await program.driver.waitFor('return document.querySelector("iframe")?.classList.contains("ready")', 120_000);
  }, 300_000);
  afterAll(() => stopNotebookRun({ program, folder }), 60_000);

  /** Runs `check` with WebDriver inside the runtime frame. */
  async function inFrame<T>(check: () => Promise<T>): Promise<T> {
    const frame = await program.driver.find('iframe');
    await program.driver.command('POST', '/frame', { id: { [ELEMENT]: frame } });
    try {
      return await check();
    } finally {
      await program.driver.command('POST', '/frame/parent');
    }
  }
  const output = (id: number) => `document.querySelector('.qv-output[data-id="${id}"]')?.textContent.trim()`;

  it('shows imported values, and re-runs readers when the imported view changes', async () => {
    await inFrame(async () => {
      await program.driver.waitFor(`return ${output(3)} === "HELLO FROM BASICS"`, 60_000);
      await program.driver.waitFor(`return ${output(5)} === "3 doubled is 6"`, 30_000);
      // The imported notebook's slider, drawn in this notebook, moved as a user moves it.
      await program.driver.run(`const input = document.querySelector('.qv-output[data-id="4"] input[type=range]');
        input.value = "7";
        input.dispatchEvent(new Event("input", { bubbles: true }));`);
      await program.driver.waitFor(`return ${output(5)} === "7 doubled is 14"`, 30_000);
      expect(await program.driver.run(`return ${output(6)}`)).toBe('notebook @example/missing could not be loaded: HTTP 404 Not Found');
    });
    const records = program.standins!.services.modules.records.map((r) => r.path);
    expect(records).toEqual(expect.arrayContaining(['/@example/basics.js', '/@example/missing.js']));
    await program.screenshot(join(buildDir(), 'e2e', 'notebook-imports.png'), { name: /^Imports/ });
  });
});
