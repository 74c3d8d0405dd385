// @vitest-environment jsdom
// The desktop host against a recording native side: the real reducer and file writer,
// a fake shell whose writes complete when the test says so.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { act } from 'react';
import { EditorState } from '@codemirror/state';
import type { EditorView } from '@codemirror/view';
import { serializeNotebook } from '@quorvalent/notebook';
import { render } from '../../shared/testing/render.tsx';
import { setTransport, type Transport } from '../../shared/shell/bridge.ts';
import { FakeShell } from '../../shared/testing/fake-shell.ts';
import type { NotebookAction, NotebookDispatch } from '../state/notebook-action.ts';
import type { NotebookLayoutProps } from '../view/notebook-layout.tsx';
import { createEditorNotebook, type EditorNotebook } from '../state/notebook-state.ts';
import { getNotebookContext } from '../state/notebook-context.ts';
import { autosaveFailedAlert, showEditor, unsavedChangesQuestion } from './desktop-editor.tsx';
import { heldRunsText, runCellsLabel } from './held-runs.tsx';

const layout = vi.hoisted(() => ({ props: null as NotebookLayoutProps | null, renders: 0 }));
vi.mock('../view/notebook-layout.tsx', () => ({
  NotebookLayout: (props: NotebookLayoutProps) => {
    layout.props = props;
    layout.renders++;
    return null;
  },
}));

const workerConfig = { origin: 'http://localhost:4000', path: 'index.html', proxy: 'http://127.0.0.1:17345', root: 'http://localhost:4000/editor-1/' };

/** One write that reached the native side; the test ends it. */
interface Write {
  command: string;
  notebook: string;
  finish(path?: string): Promise<void>;
  fail(error: string): Promise<void>;
}

let shell: FakeShell;
let previousTransport: Transport;
let writes: Write[];
let inFlight: number;
let maxInFlight: number;
/** What the window's file holds: the text of the last write that ended with a path. */
let file: string | null;
let confirmAnswer: boolean;
let windowFocused: boolean;
let unmount: (() => Promise<void>) | undefined;

const settle = () => act(async () => {
  for (let i = 0; i < 5; i++) await new Promise((r) => setTimeout(r, 0));
});

beforeEach(() => {
  shell = new FakeShell();
  writes = [];
  inFlight = maxInFlight = 0;
  file = null;
  confirmAnswer = false;
  windowFocused = false;
  layout.props = null;
  layout.renders = 0;
  localStorage.clear();
  const write = ({ notebook }: Record<string, unknown>, command: string) =>
    new Promise<string>((resolve, reject) => {
      inFlight++;
      maxInFlight = Math.max(maxInFlight, inFlight);
      writes.push({
        command, notebook: String(notebook),
        finish: async (path = '/home/u/n.html') => {
          inFlight--;
          if (path) file = String(notebook);
          resolve(path);
          await settle();
        },
        fail: async (error) => {
          inFlight--;
          reject(error);
          await settle();
        },
      });
    });
  shell.commands = {
    load: () => '',
    get_worker_config: () => JSON.stringify(workerConfig),
    get_agent_origin: () => 'http://127.0.0.1:17343',
    is_notebook_trusted: () => true,
    save: (args) => write(args, 'save'),
    save_as: (args) => write(args, 'save_as'),
    set_window_title: () => null,
    set_window_edited: () => null,
    set_window_theme: () => null,
    set_window_mode: () => null,
    set_window_pinned: () => null,
    set_window_hidden: () => null,
    get_credential: () => null,
    delete_credential: () => null,
    'plugin:dialog|confirm': () => confirmAnswer,
    'plugin:webview|print': () => null,
  };
  previousTransport = setTransport(shell.transport);
  vi.spyOn(document, 'hasFocus').mockImplementation(() => windowFocused);
  vi.spyOn(window, 'alert').mockImplementation(() => {});
  vi.spyOn(console, 'error').mockImplementation(() => {});
  vi.spyOn(console, 'debug').mockImplementation(() => {});
});

afterEach(async () => {
  await unmount?.();
  unmount = undefined;
  setTransport(previousTransport);
  vi.restoreAllMocks();
});

async function start(load: string | (() => never) = ''): Promise<void> {
  shell.commands.load = typeof load === 'string' ? () => load : load;
  await showEditor(async (page) => ({ unmount } = await render(page)));
  await settle();
}

const state = (): EditorNotebook => layout.props!.notebook;
const dispatch: NotebookDispatch = (action: NotebookAction) => {
  act(() => layout.props!.dispatch(action));
};
const calls = (cmd: string) => shell.callsOf(cmd).map((c) => c.args);
const emit = async (name: string, payload: unknown = null) => {
  act(() => shell.emit(name, payload));
  await settle();
};

/** Opens a code editor on the cell holding `text`, which differs from its value, as typing does. */
function typeInto(id: number, text: string): void {
  const view = { state: EditorState.create({ doc: text }) } as unknown as EditorView;
  getNotebookContext(layout.props!.dispatch)!.editorViews.set(id, view);
  dispatch({ type: 'focus', id });
  dispatch({ type: 'dirty', id, state: view.state });
}

const opened = serializeNotebook(createEditorNotebook({
  title: 'Sales',
  cells: [{ id: 1, mode: 'md', value: '# Sales' }, { id: 2, mode: 'js', value: '1 + 1' }],
}));

describe('start', () => {
  it('a new window shows one open Markdown cell with "Untitled" selected, in the default theme, and no edited mark', async () => {
    localStorage.setItem('default-theme', 'ink');
    await start('');
    const [cell] = state().cells;
    expect([state().cells.length, cell.mode, cell.value, cell.autofocus, cell.editorHeight, cell.autoedit?.toString()]).toEqual([1, 'md', '', 1, 29, '# Untitled']);
    expect([cell.autoselect?.main.from, cell.autoselect?.main.to]).toEqual([2, 10]);
    expect([state().theme, state().title, state().autosave]).toEqual(['ink', 'Untitled', false]);
    expect(layout.props!.workerConfig).toEqual(workerConfig);
    expect(calls('set_window_edited')).toEqual([]);
    expect(calls('set_window_title')).toEqual([{ title: 'Untitled' }]);
    expect(getNotebookContext(layout.props!.dispatch)!.agentOrigin).toBe('http://127.0.0.1:17343');
  });

  it('an opened notebook is read from its text and autosaved', async () => {
    await start(opened);
    expect([state().title, state().cells.map((c) => c.value), state().autosave]).toEqual(['Sales', ['# Sales', '1 + 1'], true]);
  });

  it('sends its four calls at once, the trust right after the load, so they take one round to the native side', async () => {
    const calls: string[] = [];
    const answers: (() => void)[] = [];
    // A native side that answers only once all four calls are in.
    const transport = shell.transport;
    setTransport((cmd, args) => {
      calls.push(cmd);
      return new Promise((resolve, reject) => answers.push(() => transport(cmd, args).then(resolve, reject)));
    });
    const started = start(opened);
    await vi.waitFor(() => expect(calls).toHaveLength(4));
    expect(calls).toEqual(['load', 'get_worker_config', 'get_agent_origin', 'is_notebook_trusted']);
    setTransport(transport);
    for (const answer of answers) answer();
    await started;
    expect(state().title).toBe('Sales');
  });

  it.each(['load', 'get_worker_config', 'get_agent_origin'])('shows nothing when %s fails', async (command) => {
    const fail = () => {
      throw 'Failed to read the notebook';
    };
    shell.commands[command] = fail;
    await start(command === 'load' ? fail : opened);
    expect(layout.renders).toBe(0);
    expect(calls('save')).toEqual([]);
  });

  it('shows nothing without an agent origin', async () => {
    shell.commands.get_agent_origin = () => '';
    await start(opened);
    expect(layout.renders).toBe(0);
  });
});

describe('autosave', () => {
  it.each<[string, NotebookAction[]]>([
    ['focus', [{ type: 'focus', id: 2 }]],
    ['hover', [{ type: 'hover', id: 1 }]],
    ['editorResize', [{ type: 'editorResize', id: 1, height: 40 }]],
    ['workerResize and workerStatus', [{ type: 'workerResize', resizes: [[1, 30]] }, { type: 'workerStatus', statuses: [[1, 'fulfilled']] }]],
    ['aiToggle', [{ type: 'aiToggle' }]],
  ])('writes nothing for %s', async (_, actions) => {
    await start(opened);
    for (const action of actions) dispatch(action);
    await settle();
    expect(writes).toEqual([]);
  });

  it('writes a stored change once', async () => {
    await start(opened);
    dispatch({ type: 'pin', id: 1 });
    await settle();
    expect(writes.map((w) => [w.command, w.notebook])).toEqual([['save', serializeNotebook(state())]]);
  });

  it('keeps one write in flight and ends with the newest state when writes end out of turn', async () => {
    await start(opened);
    dispatch({ type: 'pin', id: 1 });
    await settle();
    dispatch({ type: 'hide', id: 2 });
    dispatch({ type: 'theme', theme: 'slate' });
    dispatch({ type: 'pin', id: 2 });
    await settle();
    expect(writes).toHaveLength(1);
    await writes[0].finish();
    expect(writes).toHaveLength(2);
    await writes[1].finish();
    expect([maxInFlight, file]).toEqual([1, serializeNotebook(state())]);
  });

  it('never writes a read-only notebook, and closing it does not ask', async () => {
    await start(opened.replace('<notebook theme="air"', '<notebook theme="air" readonly=""'));
    expect(state().readOnly).toBe(true);
    dispatch({ type: 'pin', id: 1 });
    await settle();
    expect(writes).toEqual([]);
    expect(await shell.requestClose()).toBe(false);
    expect(calls('plugin:dialog|confirm')).toEqual([]);
  });

  it('after a failed write: one alert, autosave off, the edited mark, and a close that asks', async () => {
    await start(opened);
    dispatch({ type: 'pin', id: 1 });
    await settle();
    await writes[0].fail('Failed to save: Permission denied');
    expect(vi.mocked(window.alert).mock.calls).toEqual([[autosaveFailedAlert]]);
    expect(state().autosave).toBe(false);
    expect(calls('set_window_edited').at(-1)).toEqual({ edited: true });
    confirmAnswer = false;
    expect(await shell.requestClose()).toBe(true);
    expect(calls('plugin:dialog|confirm')).toEqual([{ message: unsavedChangesQuestion }]);
    confirmAnswer = true;
    expect(await shell.requestClose()).toBe(false);
  });
});

describe('explicit save', () => {
  it('new window, dialog cancelled: nothing changes', async () => {
    await start('');
    typeInto(1, '# Plan');
    dispatch({ type: 'commit', id: 1, state: EditorState.create({ doc: '# Plan' }) });
    await settle();
    await emit('save');
    await writes[0].finish('');
    expect([state().autosave, file]).toEqual([false, null]);
    expect(calls('set_window_edited')).toEqual([{ edited: true }]);
    expect(await shell.requestClose()).toBe(true);
  });

  it('new window with an uncommitted edit: the chosen file ends with the committed text, the mark is cleared', async () => {
    await start('');
    typeInto(1, '# Plan');
    await emit('save');
    expect(writes.map((w) => w.command)).toEqual(['save']);
    await writes[0].finish();
    expect(state().autosave).toBe(true);
    expect(calls('set_window_edited').at(-1)).toEqual({ edited: false });
    await writes[1].finish();
    expect(file).toBe(serializeNotebook(state()));
    expect(state().cells[0].value).toBe('# Plan');
    expect(await shell.requestClose()).toBe(false);
  });

  it('opened file with an uncommitted edit: the text before the commit, then the committed text, in that order', async () => {
    await start(opened);
    typeInto(2, '2 + 2');
    const before = serializeNotebook(state());
    await emit('save');
    await writes[0].finish();
    await writes[1].finish();
    expect(writes.map((w) => w.notebook)).toEqual([before, serializeNotebook(state())]);
    expect(file).toContain('2 + 2');
  });

  it('a failed save changes nothing and tells the user', async () => {
    await start('');
    dispatch({ type: 'commit', id: 1, state: EditorState.create({ doc: '# Plan' }) });
    await settle();
    await emit('save_as');
    await writes[0].fail('Failed to save: No space left on device');
    expect(state().autosave).toBe(false);
    expect(calls('set_window_edited')).toEqual([{ edited: true }]);
    expect(vi.mocked(window.alert).mock.calls).toEqual([['Failed to save: No space left on device']]);
  });

  it('a file that holds no notebook is never replaced unasked: Save asks for a path until Save As succeeded', async () => {
    await start('<!doctype html><title>Report</title><p>Not a notebook</p>');
    expect([state().autosave, state().title]).toEqual([false, 'Report']);
    dispatch({ type: 'insertAfter', id: null, mode: 'md', value: 'x' });
    await settle();
    expect(writes).toEqual([]);
    await emit('save');
    await writes[0].finish('');
    await emit('save');
    await writes[1].finish('/home/u/copy.html');
    await emit('save');
    expect(writes.map((w) => w.command)).toEqual(['save_as', 'save_as', 'save']);
  });
});

describe('closing', () => {
  it('a blank new window closes without asking', async () => {
    await start('');
    expect(await shell.requestClose()).toBe(false);
    expect(calls('plugin:dialog|confirm')).toEqual([]);
  });

  it.each([
    [false, true],
    [true, false],
  ])('committed text in a window without a file asks; confirmed %s → refused %s', async (answer, refused) => {
    await start('');
    dispatch({ type: 'commit', id: 1, state: EditorState.create({ doc: '# Plan' }) });
    await settle();
    expect(calls('set_window_edited')).toEqual([{ edited: true }]);
    confirmAnswer = answer;
    expect(await shell.requestClose()).toBe(refused);
  });

  it('an autosaving window commits the open edit and waits for the writes before it closes', async () => {
    await start(opened);
    dispatch({ type: 'pin', id: 1 });
    await settle();
    typeInto(2, 'last words');
    let closed: boolean | undefined;
    const closing = shell.requestClose().then((refused) => (closed = !refused));
    await settle();
    expect(closed).toBeUndefined();
    await writes[0].finish();
    expect(closed).toBeUndefined();
    await writes[1].finish();
    await closing;
    expect(closed).toBe(true);
    expect(file).toContain('last words');
    expect(calls('plugin:dialog|confirm')).toEqual([]);
  });
});

describe('opened again after its code was stopped', () => {
  const line = () => [...document.querySelectorAll('[role="status"]')].find((e) => e.textContent?.includes(heldRunsText));

  afterEach(() => window.history.replaceState(null, '', '/'));

  it('runs no cell until the line is clicked, then runs them as an open does; the file is not written', async () => {
    window.history.replaceState(null, '', '/app.html?stopped');
    await start(opened);
    expect(layout.props!.workerConfig).toBeUndefined();
    // No outputs without the runtime page: every cell shows its code.
    expect(state().cells.map((c) => [c.value, c.pinned])).toEqual([['# Sales', true], ['1 + 1', true]]);
    const button = [...line()!.querySelectorAll('button')].find((b) => b.textContent === runCellsLabel)!;
    await act(async () => button.click());
    expect(layout.props!.workerConfig).toEqual(workerConfig);
    expect(line()).toBeUndefined();
    expect(state().cells[0].pinned).toBe(false);
    expect(writes).toEqual([]);
  });

  it('holds the cells while they are edited, and the edit is autosaved', async () => {
    window.history.replaceState(null, '', '/app.html?stopped');
    await start(opened);
    dispatch({ type: 'commit', id: 2, state: EditorState.create({ doc: '2 + 2' }) });
    await settle();
    await writes[0].finish();
    expect(file).toContain('2 + 2');
    // Shown, not stored: the Markdown cell is not pinned in the file.
    expect(file).toContain('<script id="1" type="text/markdown">');
    expect(layout.props!.workerConfig).toBeUndefined();
    expect(line()).toBeDefined();
  });

  it('a normal open shows no line', async () => {
    await start(opened);
    expect(line()).toBeUndefined();
    expect(layout.props!.workerConfig).toEqual(workerConfig);
  });
});

describe('menu state', () => {
  const reports = () => shell.calls.filter((c) => /^set_window_(theme|mode|pinned|hidden)$/.test(c.cmd)).map((c) => [c.cmd.slice(11), Object.values(c.args)[0]]);

  it('reports once when the window gains the focus, again on a change, and nothing in the background', async () => {
    await start(opened);
    expect(reports()).toEqual([]);
    windowFocused = true;
    await act(async () => window.dispatchEvent(new Event('focus')));
    await settle();
    expect(reports()).toEqual([['theme', 'air'], ['mode', ''], ['pinned', ''], ['hidden', '']]);
    shell.calls.length = 0;
    dispatch({ type: 'focus', id: 2 });
    await settle();
    expect(reports()).toEqual([['mode', 'js'], ['pinned', 'true'], ['hidden', 'false']]);
    shell.calls.length = 0;
    windowFocused = false;
    await act(async () => window.dispatchEvent(new Event('blur')));
    dispatch({ type: 'focus', id: 1 });
    dispatch({ type: 'theme', theme: 'ink' });
    await settle();
    expect(reports()).toEqual([]);
  });

  it('reports the theme "" for a read-only notebook', async () => {
    windowFocused = true;
    await start(opened.replace('<notebook theme="air"', '<notebook theme="air" readonly=""'));
    expect(reports()).toContainEqual(['theme', '']);
  });
});

describe('window events', () => {
  it('mode, pinned and hidden act on the focused cell only, and a mode must be a cell mode', async () => {
    await start(opened);
    await emit('pinned');
    await emit('hidden');
    await emit('mode', 'python');
    expect(state().cells.map((c) => [c.pinned, c.hidden, c.mode])).toEqual([[false, false, 'md'], [true, false, 'js']]);
    dispatch({ type: 'focus', id: 1 });
    await settle();
    await emit('pinned');
    await emit('hidden');
    await emit('mode', 'rust');
    await emit('mode', 'python');
    expect(state().cells[0]).toMatchObject({ pinned: true, hidden: true, mode: 'python' });
  });

  it.each([
    ['an editable notebook', '', 'deep-space', 'deep-space', 'deep-space'],
    ['an unknown theme', '', 'neon', 'air', null],
    ['a read-only notebook', ' readonly=""', 'deep-space', 'air', null],
  ])('theme in %s', async (_, flag, payload, theme, stored) => {
    await start(opened.replace('<notebook theme="air"', `<notebook theme="air"${flag}`));
    await emit('theme', payload);
    expect([state().theme, localStorage.getItem('default-theme')]).toEqual([theme, stored]);
  });

  it('reset-anthropic-api-key deletes the key and closes the assistant panel', async () => {
    await start(opened);
    dispatch({ type: 'aiShow' });
    await emit('reset-anthropic-api-key');
    expect(calls('delete_credential')).toEqual([{ name: 'anthropic-api-key' }]);
    expect(state().aiOpen).toBe(false);
  });

  it('reload goes to the runtime page once it is connected; print prints', async () => {
    await start(opened);
    await emit('reload');
    const sent: unknown[] = [];
    getNotebookContext(layout.props!.dispatch)!.workerMessage = (m) => void sent.push(m);
    await emit('reload');
    await emit('print');
    expect(sent).toEqual([{ type: 'reload' }]);
    expect(calls('plugin:webview|print')).toHaveLength(1);
  });
});

describe('trust', () => {
  const received = serializeNotebook(createEditorNotebook({
    title: 'Received',
    cells: [{ id: 1, mode: 'md', value: '# Received' }, { id: 2, mode: 'python', value: 'print(1)' }, { id: 3, mode: 'sql', value: 'DELETE FROM orders', database: 'sales' }],
  }));
  const line = () => document.querySelector('[data-trust-line]');
  const host = () => getNotebookContext(layout.props!.dispatch)!;
  let granted: boolean;
  beforeEach(() => {
    granted = false;
    shell.commands.is_notebook_trusted = () => granted;
    shell.commands.trust_notebook = () => {
      granted = true;
      return null;
    };
    shell.commands.interpret = () => '{"success":true}';
    shell.commands.query = () => '{"success":true}';
  });

  it('an untrusted notebook says which cells wait and runs nothing native until the user trusts it', async () => {
    await start(received);
    expect(line()?.textContent).toContain('its Python and SQL cells have not run');
    let ran = 0;
    void host().interpret!('python', 'json', 'print(1)').then(() => ran++);
    void host().query!('sales', ['DELETE FROM orders']).then(() => ran++);
    await settle();
    expect([calls('interpret'), calls('query'), ran]).toEqual([[], [], 0]);

    act(() => (line()!.querySelector('button') as HTMLButtonElement).click());
    // The held runs go on once the trust call has answered; on a busy machine that takes a few rounds.
    for (let round = 0; round < 50 && ran < 2; round++) await settle();
    expect(calls('trust_notebook')).toHaveLength(1);
    expect([calls('interpret').length, calls('query').length, ran]).toEqual([1, 1, 2]);
    expect(line()).toBeNull();
  });

  it('a trusted notebook shows no line and runs at once', async () => {
    granted = true;
    await start(received);
    expect(line()).toBeNull();
    await host().interpret!('python', 'json', 'print(1)');
    expect(calls('interpret')).toHaveLength(1);
  });

  it('a failed answer counts as not trusted', async () => {
    shell.commands.is_notebook_trusted = () => {
      throw 'no such command';
    };
    await start(received);
    expect(line()).not.toBeNull();
  });

  it('running a waiting cell by hand asks first', async () => {
    await start(received);
    typeInto(2, 'print(2)');
    dispatch({ type: 'commit', id: 2, state: EditorState.create({ doc: 'print(2)' }) });
    await settle();
    expect(calls('plugin:dialog|confirm')).toHaveLength(1);
    expect(calls('trust_notebook')).toEqual([]);
    // A Markdown cell asks nothing.
    typeInto(1, '# Changed');
    dispatch({ type: 'commit', id: 1, state: EditorState.create({ doc: '# Changed' }) });
    await settle();
    expect(calls('plugin:dialog|confirm')).toHaveLength(1);

    confirmAnswer = true;
    typeInto(2, 'print(3)');
    dispatch({ type: 'commit', id: 2, state: EditorState.create({ doc: 'print(3)' }) });
    await settle();
    expect(calls('plugin:dialog|confirm')).toHaveLength(2);
    expect(calls('trust_notebook')).toHaveLength(1);
    expect(line()).toBeNull();
  });
});
