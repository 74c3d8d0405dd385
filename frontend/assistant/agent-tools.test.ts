import { describe, expect, it } from 'vitest';
import { createEditorNotebook } from '../editor/state/notebook-state.ts';
import { pageNotebookReducer } from '../editor/state/notebook-actions.ts';
import { predictCellId } from './agent-tools.ts';

describe('predictCellId', () => {
  it('counts up per notebook state and starts afresh on the next one', () => {
    const first = createEditorNotebook({ cells: [{ id: 3 }], maxCellId: 7 });
    expect([predictCellId(first), predictCellId(first), predictCellId(first)]).toEqual([8, 9, 10]);
    // The state after those inserts already counts them.
    const next = [8, 9, 10].reduce((notebook, id) => pageNotebookReducer(notebook, { type: 'aiInsert', mode: 'js', value: 'x', id }), first);
    expect(next.cells.map((cell) => cell.id)).toEqual([3, 8, 9, 10]);
    expect(predictCellId(next)).toBe(11);
    expect(predictCellId(createEditorNotebook({ maxCellId: 7 }))).toBe(8);
  });
});
