// The editor in the real program: a notebook opened from the command line is edited in its
// window, autosave rewrites the file, Save As writes a new file through the native chooser,
// and closing a window with unsaved changes asks first.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { Program, buildDir, programAvailable, type PageWindow, type XWindow, startOnNotebook, stopNotebookRun } from './program.ts';
import { meanBrightness } from './checks.ts';
import { Keys, poll } from '../webdriver.ts';

const notebookText = `<!doctype html>
<notebook theme="air">
  <title>Shopping</title>
  <script id="1" type="text/markdown">
    # Shopping list
  </script>
  <script id="2" type="module" pinned="">
    const apples = 3
  </script>
</notebook>
`;

/** The text of a file once it satisfies `check` (autosave runs after the page's change). */
function fileWhen(path: string, check: (text: string) => boolean, timeout = 60_000): Promise<string> {
  return poll(() => {
    const text = existsSync(path) ? readFileSync(path, 'utf8') : '';
    return check(text) ? text : undefined;
  }, timeout, () => `${path} never showed the change; it holds:\n${existsSync(path) ? readFileSync(path, 'utf8') : '(no file)'}`);
}

/** Types into cell `id`'s code editor (WebDriver keys) and runs it with Shift-Enter, which commits the edit. */
async function editCell(program: Program, id: number, text: string): Promise<void> {
  const editor = `[data-cell-id="${id}"] .cm-content`;
  await program.driver.click(editor);
  await program.driver.waitFor(`return document.activeElement?.closest('[data-cell-id="${id}"]') != null`, 30_000);
  await program.driver.sendKeys(editor, text);
  await program.driver.chord(Keys.shift, Keys.enter);
}

/** Answers the native save chooser with a path: typed into its name field, then Save. */
async function answerSaveChooser(program: Program, path: string): Promise<void> {
  const chooser = await program.waitForXWindow(/^Save File$/);
  try {
    await program.activate(chooser);
    await program.keyX('ctrl+a');
    await program.typeX(path);
    // With a whole path in the name field, Return may first only go to its folder (leaving
    // the name); Return again saves there.
    await program.keyX('Return');
    const gone = () => program.waitForNoXWindow(/^Save File$/, 5_000).then(() => true, () => false);
    if (await gone()) return;
    const shown = async () => (await program.xWindows()).some((w) => w.id === chooser.id);
    await program.activate(chooser).catch(async (error: Error) => {
      if (await shown()) throw error; // else the first Return saved after all
    });
    if (await shown()) await program.keyX('Return');
    await program.waitForNoXWindow(/^Save File$/);
  } catch (error) {
    await program.screenshot(join(buildDir(), 'e2e', 'save-chooser-stayed.png')).catch(() => undefined);
    // Later tests need the notebook window back.
    await program.activate(chooser).then(() => program.keyX('Escape')).catch(() => undefined);
    throw error;
  }
}

describe.skipIf(!programAvailable())('the editor in the real program', () => {
  let program: Program;
  let folder: string;
  let notebook: PageWindow;
  let file: string;
  beforeAll(async () => {
    ({ program, folder, file, window: notebook } = await startOnNotebook('shopping.html', notebookText, 'Shopping list'));
    await program.driver.waitFor('return document.querySelectorAll("[data-cell-id] .cm-content").length >= 1', 120_000);
  }, 300_000);
  afterAll(() => stopNotebookRun({ program, folder }), 60_000);

  /** The X window of the notebook, found by the title its page set. */
  const notebookWindow = async (title: RegExp): Promise<XWindow> => program.waitForXWindow(title, 60_000);

  it('opens the file and shows a screenshot of its window', async () => {
    expect(notebook.label).toMatch(/^editor-/);
    // Its first cell's output (a heading) is drawn: the window's picture is mostly the light page.
    await program.driver.waitFor('return document.querySelector("iframe")?.classList.contains("ready")', 60_000);
    const shot = await program.screenshot(join(buildDir(), 'e2e', 'editor-window.png'), { name: /^Shopping list/ });
    expect(await meanBrightness(shot)).toBeGreaterThan(0.6);
    expect(program.output.some((line) => line.startsWith('opened editor-') && line.endsWith(file))).toBe(true);
  });

  it('autosaves an edited cell to the file on disk', async () => {
    await program.driver.switchTo(notebook.handle);
    await editCell(program, 2, ' + 4');
    const text = await fileWhen(file, (t) => t.includes('const apples = 3 + 4'));
    expect(text).toContain('<title>Shopping list</title>');
    expect(text).toContain('# Shopping list');
  });

  it('saves as a new path through the native chooser, and autosaves there afterwards', async () => {
    await program.driver.switchTo(notebook.handle);
    const target = join(folder, 'copy');
    await program.activate(await notebookWindow(/^Shopping list/));
    await program.keyX('ctrl+shift+s');
    await answerSaveChooser(program, target);
    // The chooser's filter gives the name its extension.
    const copy = `${target}.html`;
    await fileWhen(copy, (t) => t.includes('const apples = 3 + 4') && t.includes('<notebook'));
    await program.waitForLine(new RegExp(`^file_save editor-.*: ${copy.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')}$`));

    const before = readFileSync(file, 'utf8');
    await editCell(program, 2, ' + 5');
    await fileWhen(copy, (t) => t.includes('const apples = 3 + 4 + 5'));
    expect(readFileSync(file, 'utf8')).toBe(before);
  });

  it('asks before closing a window with unsaved changes, keeps it on Cancel and closes it on OK', async () => {
    // File › New: a window without a file, which never autosaves, so a change there is unsaved.
    const before = await program.driver.windowHandles();
    await program.activate(await notebookWindow(/^Shopping list/));
    await program.keyX('ctrl+n');
    const untitled = await program.switchToWindow((w) => !before.includes(w.handle) && w.title === 'Untitled', 60_000, 'a new Untitled window');
    // Its one cell opens with "Untitled" selected in its heading: typing replaces it.
    await program.driver.waitFor('return document.activeElement?.classList.contains("cm-content")', 60_000);
    await program.driver.typeKeys('Groceries');
    await program.driver.chord(Keys.shift, Keys.enter);
    // The title bar shows the edited mark.
    const window = await program.waitForXWindow(/^• Groceries$/, 60_000);

    const ask = async (): Promise<XWindow> => {
      await program.activate(window);
      await program.keyX('ctrl+w');
      return poll(async () => (await program.xWindows()).find((w) => w.id !== window.id && !/Shopping list|Groceries|Welcome/.test(w.name)), 30_000, 'no question was asked');
    };
    let question = await ask();
    await program.screenshot(join(buildDir(), 'e2e', 'close-question.png'));
    await program.activate(question);
    await program.keyX('Escape');
    await poll(async () => !(await program.xWindows()).some((w) => w.id === question.id), 30_000, 'the question stayed');
    expect(await program.driver.windowHandles()).toContain(untitled.handle);
    expect((await program.xWindows()).some((w) => w.id === window.id)).toBe(true);

    question = await ask();
    await program.activate(question);
    await program.keyX('Return');
    await poll(async () => !(await program.driver.windowHandles()).includes(untitled.handle), 30_000, 'the window stayed after OK');
    expect(await program.driver.windowHandles()).toContain(notebook.handle);
  });
});
