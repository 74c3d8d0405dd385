// @vitest-environment jsdom
// What one change renders in a notebook of 1,000 cells: the cell it changes (and the
// insert buttons whose highlight follows it), never the whole column, and never the
// assistant panel, which reads the notebook when it needs it. The column draws only the
// cells near the window, and a far cell once it needs its view.
import { act, createElement, memo, type ComponentProps } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { render } from '../../shared/testing/render.tsx';
import type { NotebookAction, NotebookDispatch } from '../state/notebook-action.ts';
import { useNotebook } from '../state/notebook-store.ts';
import type { EditorNotebook } from '../state/notebook-state.ts';
import { editorState } from '../testing/notebooks.ts';
import { NotebookLayout } from './notebook-layout.tsx';

const rendered = vi.hoisted(() => ({ cells: [] as number[], inserts: [] as (number | null)[], panels: 0 }));

vi.mock('./cell-view.tsx', async (original) => {
  const real = await original<typeof import('./cell-view.tsx')>();
  // Memoised like the real one, so a render counted here is a render of the real one.
  const CellView = memo(function CountedCellView(props: ComponentProps<typeof real.CellView>) {
    rendered.cells.push(props.cell.id);
    return createElement(real.CellView, props);
  });
  return { ...real, CellView };
});

vi.mock('./insert-button.tsx', async (original) => {
  const real = await original<typeof import('./insert-button.tsx')>();
  const InsertButton = memo(function CountedInsertButton(props: ComponentProps<typeof real.InsertButton>) {
    rendered.inserts.push(props.beforeId ?? null);
    return createElement(real.InsertButton, props);
  });
  return { ...real, InsertButton };
});

function Panel({ notebook }: { readonly notebook: () => EditorNotebook; readonly dispatch: NotebookDispatch }) {
  rendered.panels++;
  return <aside data-cells={notebook().cells.length} />;
}

// The document here lays nothing out: editor areas have no height to watch, and text has no boxes.
globalThis.ResizeObserver ??= class {
  observe() {}
  unobserve() {}
  disconnect() {}
} as unknown as typeof ResizeObserver;
Range.prototype.getClientRects ??= () => [] as unknown as DOMRectList;
Range.prototype.getBoundingClientRect ??= () => new DOMRect();

const cellCount = 1_000;
let dispatch: NotebookDispatch;
let current: () => EditorNotebook;

function Page() {
  // Running cells show no editor, so the column holds only the cells' boxes.
  const [notebook, store] = useNotebook(
    { aiOpen: true, cells: Array.from({ length: cellCount }, (_, index) => ({ id: index + 1, mode: 'md', value: `cell ${index + 1}` })) },
    {},
  );
  dispatch = store;
  current = () => notebook;
  return <NotebookLayout notebook={notebook} dispatch={store} assistant={Panel} />;
}

describe('one change in a 1,000-cell notebook', { timeout: 120_000 }, () => {
  let unmount: (() => Promise<void>) | undefined;
  let container: HTMLElement;
  beforeEach(async () => {
    const view = await render(<Page />);
    ({ unmount, container } = view);
    // The cells come with their own module, loaded on first use.
    await act(async () => {
      await import('./notebook-parts.ts');
      await new Promise((resolve) => setTimeout(resolve, 0));
    });
    expect(container.querySelector('[data-cell-id]')).not.toBeNull();
    rendered.cells.length = 0;
    rendered.inserts.length = 0;
    rendered.panels = 0;
  }, 120_000);
  afterEach(async () => {
    await unmount?.();
  });

  const send = (action: NotebookAction) => act(() => dispatch(action));

  it('draws the cells near the window only, with the rest standing in by their height', () => {
    const drawn = [...container.querySelectorAll('[data-cell-id]')].map((box) => Number(box.getAttribute('data-cell-id')));
    expect(drawn[0]).toBe(1);
    expect(drawn).toEqual(drawn.map((_, index) => index + 1));
    expect(drawn.length).toBeGreaterThan(20);
    expect(drawn.length).toBeLessThan(cellCount / 4);
  });

  it.each<[string, () => NotebookAction[], number[], (number | null)[]]>([
    ['a hover', () => [{ type: 'hover', id: 20 }], [20], []],
    ['the hover moving on', () => [{ type: 'hover', id: 20 }, { type: 'hover', id: 21 }], [20, 21], []],
    ['a focus change', () => [{ type: 'focus', id: 20 }], [20], [20, 21]],
    ['an edit that makes the cell dirty', () => [{ type: 'dirty', id: 20, state: editorState('cell 20!') }], [20], []],
    ['a run report of one cell', () => [{ type: 'workerStatus', statuses: [[20, 'fulfilled']] }], [20], []],
    ['a run report of a far cell', () => [{ type: 'workerStatus', statuses: [[900, 'fulfilled']] }], [], []],
    // The insert button under it belongs to a cell that is not drawn.
    ['a focus far from the window', () => [{ type: 'focus', id: 900 }], [900], [900]],
  ])('%s renders that cell only', async (_, actions, cells, inserts) => {
    for (const action of actions()) await send(action);
    // A cell may render more than once (its editor reports back); no other cell renders.
    expect([...new Set(rendered.cells)].sort((a, b) => a - b)).toEqual(cells);
    expect([...new Set(rendered.inserts)].sort((a, b) => (a ?? 0) - (b ?? 0))).toEqual(inserts);
    expect(rendered.panels).toBe(0);
  });

  it('the assistant panel reads the notebook as it is now', async () => {
    await send({ type: 'insertAfter', id: 1, mode: 'md', value: 'new' });
    expect(rendered.panels).toBe(0);
    expect(current().cells).toHaveLength(cellCount + 1);
  });
});
