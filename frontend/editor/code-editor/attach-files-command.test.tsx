// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from 'vitest';
import { act } from 'react';
import { render } from '../../shared/testing/render.tsx';
import { setCellContext } from './cell-context.ts';
import { cellState } from '../testing/cell-editor.ts';
import { attachFilesCommand } from './cell-commands.ts';
import type { NotebookDispatch } from '../state/notebook-action.ts';
import type { EditorNotebook } from '../state/notebook-state.ts';
import { useNotebook } from '../state/notebook-store.ts';
import type { NotebookHost } from '../state/notebook-context.ts';

afterEach(() => vi.restoreAllMocks());

async function store(host: NotebookHost) {
  const seen: { notebook?: EditorNotebook; dispatch?: NotebookDispatch } = {};
  function Page() {
    const [notebook, dispatch] = useNotebook({}, host);
    seen.notebook = notebook;
    seen.dispatch = dispatch;
    return null;
  }
  await render(<Page />);
  return seen as Required<typeof seen>;
}

// Runs the command in an editor whose cell belongs to the store of `dispatch`.
function runIn(dispatch: NotebookDispatch) {
  const state = cellState('a|').state.update({ effects: setCellContext.of({ dispatch, id: 1 }) }).state;
  return attachFilesCommand({ state, dispatch: () => {} });
}

describe('attachFilesCommand', () => {
  it('declines where the host disables the file picker, as the desktop host does', async () => {
    const click = vi.spyOn(HTMLInputElement.prototype, 'click');
    const { dispatch } = await store({ disableFilePicker: true });
    expect(runIn(dispatch)).toBe(false);
    expect(click).not.toHaveBeenCalled();
  });

  it('declines for a dispatch function that belongs to no store', () => {
    expect(runIn(() => {})).toBe(false);
  });

  it('elsewhere opens a picker for several files and attaches the chosen ones', async () => {
    let picker: HTMLInputElement | undefined;
    vi.spyOn(HTMLInputElement.prototype, 'click').mockImplementation(function (this: HTMLInputElement) {
      picker = this;
    });
    const seen = await store({});
    expect(runIn(seen.dispatch)).toBe(true);
    expect([picker?.type, picker?.multiple]).toEqual(['file', true]);
    const file = new File(['x'], 'data.csv');
    Object.defineProperty(picker!, 'files', { value: [file] });
    await act(async () => picker!.dispatchEvent(new Event('change')));
    expect([...seen.notebook.files]).toEqual([file]);
  });
});
