// Outputs of the runtime page in the real program: a DOT cell draws its graph, Python cells
// whose output is an Arrow or a Parquet file show it as a table, and a click on a download
// link of an output saves the file in the Downloads folder through the window's handler.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { existsSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { tableFromArrays, tableToIPC } from 'apache-arrow';
import { parquetWriteBuffer } from 'hyparquet-writer';
import { serializeNotebook } from '@quorvalent/notebook/file-format';
import { normalizeNotebook } from '@quorvalent/notebook/notebook';
import { Program, buildDir, programAvailable, startOnNotebook, stopNotebookRun } from './program.ts';
import { meanBrightness, screenshotWhenDrawn } from './checks.ts';
import { poll } from '../webdriver.ts';

// The machine's Python has no Arrow or Parquet library: the files are written here, with
// the libraries other tools use, and the Python cells pass them on as their output.
const passOn = (file: string) => `import sys\nsys.stdout.buffer.write(open(${JSON.stringify(file)}, "rb").read())\n`;

const notebook = normalizeNotebook({
  title: 'Outputs',
  theme: 'deep-space',
  cells: [
    { id: 1, mode: 'md', value: '# Outputs' },
    { id: 2, mode: 'dot', value: 'digraph { rankdir=LR; cell -> graphviz -> svg; graphviz [color=orange] }' },
    { id: 3, mode: 'python', format: 'arrow', value: passOn('towns.arrow'), pinned: false },
    { id: 4, mode: 'python', format: 'parquet', value: passOn('rivers.parquet'), pinned: false },
    {
      id: 5, mode: 'js', pinned: false,
      value: 'html`<a download="report.csv" href=${URL.createObjectURL(new Blob(["town,people\\nOslo,709000\\n"], {type: "text/csv"}))}>Download report</a> <a download href="notes.txt">Notes</a>`',
    },
  ],
});

describe.skipIf(!programAvailable())('outputs in the real program', () => {
  let program: Program;
  let folder: string;
  beforeAll(async () => {
    ({ program, folder } = await startOnNotebook('outputs.html', serializeNotebook(notebook), /^Outputs/, {
      // The user's own notebook: its Python cells run at open.
      trusted: true,
      beside: {
        'towns.arrow': tableToIPC(tableFromArrays({ town: ['Oslo', 'Lima', 'Hanoi'], people: Int32Array.from([709_000, 10_092_000, 8_435_000]) }), 'file'),
        'rivers.parquet': new Uint8Array(parquetWriteBuffer({ columnData: [
          { name: 'river', data: ['Nile', 'Amazon'], type: 'STRING' },
          { name: 'km', data: [6650n, 6400n], type: 'INT64' },
        ] })),
        'notes.txt': 'kept beside the notebook\n',
      },
    }));
    await program.driver.waitFor('return document.querySelector("iframe")?.classList.contains("ready")', 120_000);
    await program.driver.switchToFrame('iframe');
  }, 300_000);
  afterAll(() => stopNotebookRun({ program, folder }), 60_000);

  /**
   * Clicks an element of the runtime frame (the current browsing context) as a user would.
   * The editor lays its cells over the outputs once it has heard their heights; until then
   * its empty tail can lie over an output and take the click, so the click waits until
   * the editor page has the frame itself at that point.
   */
  const clickInOutput = async (selector: string) => {
    const element = await program.driver.find(selector, 60_000);
    const { x, y, width, height } = await program.driver.command<{ x: number; y: number; width: number; height: number }>('GET', `/element/${element}/rect`);
    await program.driver.switchToFrame(null);
    await program.driver.waitFor(
      'const frame = document.querySelector("iframe"); const box = frame.getBoundingClientRect(); return document.elementFromPoint(box.left + arguments[0], box.top + arguments[1]) === frame;',
      30_000, x + width / 2, y + height / 2);
    await program.driver.switchToFrame('iframe');
    await program.driver.clickElement(element);
  };

  /** The texts of a table's cells in the output of cell `id`, once it shows them. */
  const tableOf = (id: number) => program.driver.waitFor<string[][]>(
    `const rows = [...document.querySelectorAll('.qv-output[data-id="${id}"] .qv-table tr')].map((r) => [...r.children].map((c) => c.textContent));
     return rows.length > 1 && rows;`, 120_000);

  it('draws the DOT cell as an SVG graph in the theme’s colours', async () => {
    const graph = await program.driver.waitFor<{ nodes: string[]; ink: string; named: string }>(
      `const svg = document.querySelector('.qv-output[data-id="2"] svg.qv-dot');
       if (!svg) return null;
       const stroke = (el) => getComputedStyle(el).stroke;
       return { nodes: [...svg.querySelectorAll('g.node title')].map((t) => t.textContent), ink: stroke(svg.querySelector('g.edge path')), named: stroke(svg.querySelectorAll('g.node ellipse')[1]) };`, 60_000);
    // deep-space's text colour, and the colour the graph names itself.
    expect(graph).toEqual({ nodes: ['cell', 'graphviz', 'svg'], ink: 'rgb(223, 227, 234)', named: 'rgb(255, 165, 0)' });
  });

  it('shows the Arrow and Parquet outputs of Python cells as tables, then a screenshot of both', async () => {
    expect(await tableOf(3)).toEqual([['town', 'people'], ['Oslo', '709000'], ['Lima', '10092000'], ['Hanoi', '8435000']]);
    expect(await tableOf(4)).toEqual([['river', 'km'], ['Nile', '6650'], ['Amazon', '6400']]);
    const cache = join(folder, '.quorvalent', 'cache');
    expect(existsSync(cache)).toBe(true);
    // The window paints a while after the frame's document holds the outputs: read the
    // screen until it shows the dark theme's page rather than the editor's light one.
    const shot = join(buildDir(), 'e2e', 'outputs-window.png');
    await poll(async () => (await meanBrightness(await screenshotWhenDrawn(program, shot, /^Outputs/))) < 0.3, 60_000, 'the window never showed the notebook’s dark page');
  });

  it('saves a download link’s file in Downloads under a free name when it is clicked', async () => {
    writeFileSync(join(program.home, 'Downloads', 'report.csv'), 'older');
    await clickInOutput('.qv-output[data-id="5"] a[download]');
    const saved = join(program.home, 'Downloads', 'report (1).csv');
    const text = await poll(() => (existsSync(saved) ? readFileSync(saved, 'utf8') : undefined), 30_000, `${saved} was not written`);
    expect(text).toBe('town,people\nOslo,709000\n');
    expect(readFileSync(join(program.home, 'Downloads', 'report.csv'), 'utf8')).toBe('older');
    // A file of the notebook's folder, on the runtime page's own origin.
    await clickInOutput('.qv-output[data-id="5"] a[href="notes.txt"]');
    const notes = join(program.home, 'Downloads', 'notes.txt');
    expect(await poll(() => (existsSync(notes) ? readFileSync(notes, 'utf8') : undefined), 30_000, `${notes} was not written`)).toBe('kept beside the notebook\n');
    // The frame still shows the notebook.
    expect(await program.driver.run('return location.pathname')).toBe('/index.html');
  });
});
