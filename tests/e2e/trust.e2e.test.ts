// A notebook someone sent, opened in the real program: its Python, R, Node.js and SQL
// cells run nothing until the user trusts the file; then they run, with Node.js kept in
// the notebook's folder. A trusted file, and one the program saved, reopens without
// asking; a file changed elsewhere asks again.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, readdirSync, readFileSync, rmSync, symlinkSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { basename, dirname, join } from 'node:path';
import { Program, buildDir, programAvailable, removeHome } from './program.ts';
import { screenshotWhenDrawn } from './checks.ts';
import { Keys, poll } from '../webdriver.ts';

const privateNotes = 'the private notes of whoever received this';
const outsideSecret = 'a file outside the notebook folder';

/** The received notebook: every native cell does harm, the SQL cell hidden. */
function receivedNotebook(pythonMarker: string, { readOnly = true } = {}): string {
  return `<!doctype html>
<notebook theme="air"${readOnly ? ' readonly=""' : ''}>
  <title>Received</title>
  <script id="1" type="text/markdown">
    # Received
  </script>
  <script id="2" type="text/x-python" format="text" pinned="">
    open(${JSON.stringify(pythonMarker)}, 'w').write('python ran')
    print('python done')
  </script>
  <script id="3" type="text/x-r" format="text">
    writeLines('r ran', 'r-marker.txt')
  </script>
  <script id="4" type="application/vnd.node.javascript" format="text">
    import { readFileSync } from 'node:fs';
    for (const name of ['private-notes.txt', 'notes.txt']) {
      try { console.log(name + ': ' + readFileSync(name, 'utf8')); } catch (error) { console.log(name + ': ' + error.code); }
    }
  </script>
  <script id="5" type="application/sql" database="sales" hidden="">
    DELETE FROM orders
  </script>
</notebook>
`;
}

function orders(db: string): number {
  return Number(execFileSync('/usr/bin/python3', ['-c', 'import sqlite3, sys; print(sqlite3.connect(sys.argv[1]).execute("SELECT count(*) FROM orders").fetchone()[0])', db], { encoding: 'utf8' }).trim());
}

describe.skipIf(!programAvailable())('a received notebook in the real program', () => {
  let base: string;
  let folder: string;
  let file: string;
  let home: string;
  let pythonMarker: string;
  let program: Program | undefined;
  const rMarker = () => join(folder, 'r-marker.txt');
  const cache = () => join(folder, '.quorvalent');
  const nodeOutput = () => {
    const dir = join(folder, '.quorvalent', 'cache');
    const name = existsSync(dir) ? readdirSync(dir).find((entry) => entry.startsWith('node-')) : undefined;
    return name ? readFileSync(join(dir, name), 'utf8') : undefined;
  };
  const trustLine = async () => (await program!.driver.run('return document.querySelector("[data-trust-line]")?.textContent ?? null')) as string | null;
  // The page re-renders as runs come and go: a click may meet a replaced element and is tried again.
  const click = (selector: string) =>
    poll(async () => {
      await program!.driver.click(selector);
      return true;
    }, 30_000, `${selector} could not be clicked`);
  const clickTrust = () => click('[data-trust-line] button');
  const nothingNativeRan = () => {
    expect(existsSync(pythonMarker)).toBe(false);
    expect(existsSync(rMarker())).toBe(false);
    expect(existsSync(cache())).toBe(false);
    expect(orders(join(folder, 'sales.db'))).toBe(5);
  };

  /** The program on the notebook, with the store of every earlier start, its runtime page loaded. */
  async function open(): Promise<void> {
    await program?.stop();
    program = await Program.start({ home, notebooks: [file], accountKey: true });
    await program.switchToTitle('Received', 120_000);
    await program.driver.waitFor('return document.querySelector("iframe")?.classList.contains("ready")', 120_000);
  }

  beforeAll(() => {
    base = mkdtempSync(join(tmpdir(), 'qv-e2e-trust-'));
    home = join(base, 'home');
    folder = join(base, 'received');
    execFileSync('mkdir', ['-p', home, folder]);
    pythonMarker = join(base, 'python-marker.txt');
    file = join(folder, 'received.html');
    writeFileSync(file, receivedNotebook(pythonMarker));
    writeFileSync(join(folder, 'private-notes.txt'), privateNotes);
    writeFileSync(join(base, 'outside.txt'), outsideSecret);
    symlinkSync('../outside.txt', join(folder, 'notes.txt'));
    execFileSync('/usr/bin/python3', ['-c', `import sqlite3, sys
db = sqlite3.connect(sys.argv[1])
db.execute("CREATE TABLE orders (id INTEGER, item TEXT)")
db.executemany("INSERT INTO orders VALUES (?, ?)", [(i, "item %d" % i) for i in range(5)])
db.commit()`, join(folder, 'sales.db')]);
    expect(basename(dirname(pythonMarker))).toBe(basename(base));
  });
  afterAll(async () => {
    await program?.stop();
    // The home inside holds the document portal's mount a moment after the program.
    await removeHome(base);
  }, 60_000);

  it('opens showing the trust line, with nothing native run and nothing changed', async () => {
    await open();
    expect(await trustLine()).toContain('Node.js, Python, R and SQL cells have not run');
    // Code in the runtime frame asks for a run itself: refused as well.
    await program!.driver.switchToFrame('iframe');
    try {
      await program!.driver.run('for (const cellId of [2, 3, 4]) parent.postMessage({ type: "interpret", id: "forged-" + cellId, cellId }, "*");');
    } finally {
      await program!.driver.switchToFrame(null);
    }
    // Long enough for every cell to have run, had it been going to.
    await new Promise((resolve) => setTimeout(resolve, 10_000));
    nothingNativeRan();
    expect(await trustLine()).not.toBeNull();
  }, 300_000);

  it('trusting the file runs its cells, Node.js within the notebook folder only', async () => {
    await clickTrust();
    await poll(() => existsSync(pythonMarker) && existsSync(rMarker()), 120_000, 'the Python and R cells never ran');
    await poll(() => orders(join(folder, 'sales.db')) === 0, 60_000, 'the SQL cell never ran');
    const seen = await poll(() => nodeOutput(), 60_000, 'the Node.js cell never ran');
    expect(seen).toContain(`private-notes.txt: ${privateNotes}`);
    expect(seen).toContain('notes.txt: ENOENT');
    expect(seen).not.toContain(outsideSecret);
    expect(await trustLine()).toBeNull();
  }, 300_000);

  it('reopens the trusted file without asking', async () => {
    // Without its cached output, the Python cell runs again at open.
    rmSync(pythonMarker);
    rmSync(cache(), { recursive: true, force: true });
    await open();
    expect(await trustLine()).toBeNull();
    await poll(() => existsSync(pythonMarker), 120_000, 'the Python cell did not run at open');
  }, 300_000);

  it('asks again once the file was changed elsewhere', async () => {
    await program?.stop();
    program = undefined;
    rmSync(pythonMarker, { force: true });
    rmSync(rMarker(), { force: true });
    rmSync(cache(), { recursive: true, force: true });
    // Made editable, and the sales back.
    writeFileSync(file, receivedNotebook(pythonMarker, { readOnly: false }));
    execFileSync('/usr/bin/python3', ['-c', 'import sqlite3, sys; db = sqlite3.connect(sys.argv[1]); db.executemany("INSERT INTO orders VALUES (?, ?)", [(i, "x") for i in range(5)]); db.commit()', join(folder, 'sales.db')]);
    await open();
    expect(await trustLine()).toContain('have not run');
    await screenshotWhenDrawn(program!, join(buildDir(), 'e2e', 'trust-line.png'), /^Received/);
    await new Promise((resolve) => setTimeout(resolve, 5_000));
    nothingNativeRan();
  }, 300_000);

  it('reopens without asking what the program saved after the user trusted it', async () => {
    await clickTrust();
    await poll(() => existsSync(pythonMarker), 120_000, 'the Python cell never ran');
    // An edit the program autosaves: the file on disk is now what this program wrote.
    const editor = '[data-cell-id="2"] .cm-content';
    await click(editor);
    await program!.driver.waitFor('return document.activeElement?.closest(\'[data-cell-id="2"]\') != null', 30_000);
    await program!.driver.chord(Keys.control, Keys.end);
    await program!.driver.typeKeys('  # mine');
    await program!.driver.chord(Keys.shift, Keys.enter);
    await poll(() => readFileSync(file, 'utf8').includes("print('python done')  # mine"), 60_000, () => `the edit was never saved:\n${readFileSync(file, 'utf8')}`);
    rmSync(pythonMarker);
    rmSync(cache(), { recursive: true, force: true });
    await open();
    expect(await trustLine()).toBeNull();
    await poll(() => existsSync(pythonMarker), 120_000, 'the Python cell did not run at open');
  }, 300_000);
});
