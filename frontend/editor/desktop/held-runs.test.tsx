// @vitest-environment jsdom
// A page whose cells are held shows every cell's code, and a change of one cell changes
// only that cell's shown copy, so the column renders that cell alone.
import { describe, expect, it } from 'vitest';
import { renderHook } from '../../shared/testing/render-hook.tsx';
import { createEditorNotebook, type EditorNotebook } from '../state/notebook-state.ts';
import { useSourcesShown } from './held-runs.tsx';

describe('useSourcesShown', () => {
  const notebook = createEditorNotebook({ cells: [{ id: 1, value: 'a', pinned: false }, { id: 2, value: 'b', pinned: true }, { id: 3, value: 'c', pinned: false }] });

  it('shows every cell pinned while held, and the notebook itself otherwise', async () => {
    const hook = await renderHook(({ nb, held }: { nb: EditorNotebook; held: boolean }) => useSourcesShown(nb, held), { nb: notebook, held: true });
    expect(hook.result.current.cells.map((cell) => cell.pinned)).toEqual([true, true, true]);
    expect(notebook.cells.map((cell) => cell.pinned)).toEqual([false, true, false]);
    await hook.rerender({ nb: notebook, held: false });
    expect(hook.result.current).toBe(notebook);
    await hook.unmount();
  });

  it('keeps the shown copy of every unchanged cell across changes', async () => {
    const hook = await renderHook(({ nb }: { nb: EditorNotebook }) => useSourcesShown(nb, true), { nb: notebook });
    const before = hook.result.current.cells;
    const changed = { ...notebook, cells: [notebook.cells[0], notebook.cells[1], { ...notebook.cells[2], value: 'c!' }] };
    await hook.rerender({ nb: changed });
    const after = hook.result.current.cells;
    expect(after[0]).toBe(before[0]);
    expect(after[1]).toBe(before[1]);
    expect(after[2]).not.toBe(before[2]);
    expect(after[2]).toMatchObject({ value: 'c!', pinned: true });
    await hook.unmount();
  });
});
