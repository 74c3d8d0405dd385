// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from 'vitest';
import { act, StrictMode } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import type { EditorView } from '@codemirror/view';
import type { NotebookAction, NotebookDispatch } from './notebook-action.ts';
import type { EditorNotebook, EditorNotebookInit } from './notebook-state.ts';
import { useNotebook } from './notebook-store.ts';
import { getEditorStates, getNotebookContext } from './notebook-context.ts';
import { StoreStart } from './store-start.ts';
import { editorState } from '../testing/notebooks.ts';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let root: Root | undefined;
afterEach(() => {
  act(() => root?.unmount());
  root = undefined;
  vi.restoreAllMocks();
});

function mount(initial: EditorNotebookInit, implementation: object, start?: StoreStart) {
  const seen: { state: EditorNotebook; dispatch: NotebookDispatch }[] = [];
  function Probe() {
    const [state, dispatch] = useNotebook(initial, implementation, start);
    seen.push({ state, dispatch });
    return <p data-title>{state.title}</p>;
  }
  const container = document.createElement('div');
  root = createRoot(container);
  act(() => root!.render(<StrictMode><Probe /></StrictMode>));
  const latest = () => seen.at(-1)!;
  const dispatch = (action: NotebookAction) => act(() => latest().dispatch(action));
  return { seen, latest, dispatch, container };
}

describe('useNotebook', () => {
  it('builds the state once from the initial notebook and applies dispatched actions', () => {
    const { latest, dispatch, container } = mount({ cells: [{ id: 3, mode: 'sql' }], title: 'First' }, {});
    expect(latest().state).toMatchObject({ title: 'First', maxCellId: 3, autosave: false });
    expect(latest().state.cells[0].database).toBe('var:db');
    dispatch({ type: 'title', title: 'Second' });
    expect(container.textContent).toBe('Second');
    expect(latest().state.title).toBe('Second');
  });

  it('keeps one context per dispatch function with the host members copied once', () => {
    const host = { agentOrigin: 'http://127.0.0.1:1', disableFilePicker: true };
    const { seen, latest, dispatch } = mount({}, host);
    const context = getNotebookContext(latest().dispatch);
    expect(context).toMatchObject({ agentOrigin: 'http://127.0.0.1:1', disableFilePicker: true, workerMessage: null, workerRequest: null });
    expect(context?.editorViews).toBeInstanceOf(Map);
    host.agentOrigin = 'changed';
    dispatch({ type: 'aiToggle' });
    expect(new Set(seen.map((entry) => entry.dispatch)).size).toBe(1);
    expect(getNotebookContext(latest().dispatch)).toBe(context);
    expect(context?.agentOrigin).toBe('http://127.0.0.1:1');
    expect(getNotebookContext(() => {})).toBeUndefined();
  });

  it('goes on from a start made before it: its state with what was dispatched to it meanwhile, its context, its later actions', () => {
    const start = new StoreStart({ cells: [{ id: 1, mode: 'js', value: '1' }, { id: 2, mode: 'md', value: '# A' }], title: 'First' }, { agentOrigin: 'http://127.0.0.1:1' });
    start.dispatch({ type: 'workerStatus', statuses: [[1, 'fulfilled']] });
    start.dispatch({ type: 'title', title: 'Second' });
    // Mounted twice over (StrictMode): each store made from the start applies what came before it.
    const { latest, container } = mount({ title: 'not this one' }, {}, start);
    expect(container.textContent).toBe('Second');
    expect(latest().state.cells.map((cell) => cell.workerState)).toEqual([1, 0]);
    // A cell nothing happened to is the start's own object: what was sent of it stays as it is.
    expect(latest().state.cells[1]).toBe(start.notebook.cells[1]);
    expect(getNotebookContext(latest().dispatch)).toBe(start.context);
    expect(start.context.agentOrigin).toBe('http://127.0.0.1:1');
    act(() => start.dispatch({ type: 'title', title: 'Third' }));
    expect(container.textContent).toBe('Third');
  });

  it('keeps the notebook on screen when an action is faulty', () => {
    const report = vi.spyOn(console, 'error').mockImplementation(() => {});
    const { latest, dispatch, container } = mount({ title: 'Kept', cells: [{ id: 1 }] }, {});
    const before = latest().state;
    dispatch({ type: 'pin', id: 42 });
    expect(latest().state).toBe(before);
    expect(container.textContent).toBe('Kept');
    expect(report.mock.calls.some((call) => call.some((part) => String(part).includes('cell not found: 42')))).toBe(true);
  });

  it('snapshots the open code editors for the selection actions', () => {
    const { latest } = mount({ cells: [{ id: 1 }, { id: 2 }] }, {});
    const dispatch = latest().dispatch;
    const views = getNotebookContext(dispatch)!.editorViews;
    const state = editorState('open');
    views.set(2, { state } as EditorView);
    const snapshot = getEditorStates(dispatch);
    expect([...snapshot]).toEqual([[2, state]]);
    views.delete(2);
    expect(snapshot.size).toBe(1);
    expect(getEditorStates(() => {}).size).toBe(0);
  });
});
