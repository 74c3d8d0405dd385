// A new user's first SQL cell in the real program: a new cell, stepped to SQL, gets the
// database "duckdb"; its query over a CSV file beside the notebook runs through the
// companion, and the runtime frame shows the rows as a table.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { Program, buildDir, programAvailable, startOnNotebook, stopNotebookRun } from './program.ts';
import { screenshotWhenDrawn } from './checks.ts';
import { ELEMENT, Keys, poll } from '../webdriver.ts';

const notebookText = `<!doctype html>
<notebook theme="air">
  <title>Fruit</title>
  <script id="1" type="text/markdown" pinned="">
    # Fruit
  </script>
</notebook>
`;

describe.skipIf(!programAvailable())('an SQL cell in the real program', () => {
  let program: Program;
  let folder: string;
  let file: string;
  beforeAll(async () => {
    ({ program, folder, file } = await startOnNotebook('fruit.html', notebookText, 'Fruit', {
      beside: { 'fruit.csv': 'name,qty\napple,3\npear,5\nfig,2\n' },
      // The user's own notebook: its SQL cells run without asking.
      trusted: true,
    }));
    await program.driver.waitFor('return document.querySelectorAll("[data-cell-id] .cm-content").length >= 1', 120_000);
    // The heading's output comes in above the editor and moves it down: click it after that.
    await program.driver.waitFor(`const box = document.querySelector('[data-cell-id="1"]');
      const area = box?.querySelector('[data-editor-focus="cell"]');
      return !!area && box.offsetHeight > area.offsetHeight + 10`, 60_000);
  }, 300_000);
  afterAll(() => stopNotebookRun({ program, folder }), 60_000);

  it('shows the rows of a query over a CSV file beside the notebook as a table', async () => {
    const driver = program.driver;
    await driver.click('[data-cell-id="1"] .cm-content');
    await driver.waitFor('return document.activeElement?.closest("[data-cell-id=\\"1\\"]") != null', 30_000);
    // Ctrl-Enter inserts a cell below; in an empty cell ArrowDown steps ts → md → html → sql.
    await driver.chord(Keys.control, Keys.enter);
    await driver.waitFor('return document.querySelector("[data-cell-id=\\"2\\"]") != null', 30_000);
    for (let step = 0; step < 3; step++) await driver.chord('\uE015');
    await driver.sendKeys('[data-cell-id="2"] .cm-content', "SELECT name, qty FROM 'fruit.csv' ORDER BY qty DESC");
    await driver.chord(Keys.shift, Keys.enter);

    // The cell is saved as an SQL cell on "duckdb".
    const saved = await poll(() => {
      const text = existsSync(file) ? readFileSync(file, 'utf8') : '';
      return text.includes('fruit.csv') && text;
    }, 60_000, () => `the notebook file never got the SQL cell:\n${readFileSync(file, 'utf8')}`);
    expect(saved).toMatch(/<script id="2" type="application\/sql"[^>]*database="duckdb"[^>]*>/);

    const frame = await driver.find('iframe');
    await driver.command('POST', '/frame', { id: { [ELEMENT]: frame } });
    let table: string[][];
    try {
      await driver.waitFor('return document.querySelector(".qv-output[data-id=\\"2\\"] table tbody tr") != null', 60_000);
      table = (await driver.run(
        'return [...document.querySelectorAll(".qv-output[data-id=\\"2\\"] table tr")].map((tr) => [...tr.children].map((c) => c.textContent.trim()))',
      )) as string[][];
    } finally {
      await driver.command('POST', '/frame/parent');
    }
    expect(table).toEqual([['name', 'qty'], ['pear', '5'], ['apple', '3'], ['fig', '2']]);
    await screenshotWhenDrawn(program, join(buildDir(), 'e2e', 'sql-cell-table.png'), /^Fruit/);
  });
});
