// @vitest-environment jsdom
// The toolbar's derived state from notebook fixtures, and the rendered buttons on this
// platform (not a Mac: Mod is Ctrl).
import { act } from 'react';
import { afterEach, describe, expect, it } from 'vitest';
import { render } from '../../shared/testing/render.tsx';
import type { NotebookAction } from '../state/notebook-action.ts';
import type { EditorCellInit } from '../state/notebook-state.ts';
import { activeIconButtonClass, assistantIconButtonClass, NotebookToolbar } from './notebook-toolbar.tsx';
import { iconButtonClass } from './icon-button.ts';
import { makeNotebook } from '../testing/notebooks.ts';
import { targetCellIds, toolbarState } from '../state/toolbar-state.ts';

const cell = (id: number, fields: Partial<EditorCellInit> = {}): EditorCellInit => ({ id, value: `cell ${id}`, mode: 'md', ...fields });

describe('toolbarState', () => {
  it.each<[string, EditorCellInit[], object]>([
    ['an empty notebook', [], { anyTarget: false, anyCell: false, targetCount: 0, canMoveUp: false, canMoveDown: false, pinHighlighted: false }],
    ['no target', [cell(1), cell(2)], { anyTarget: false, anyCell: true, targetCount: 0, canMoveUp: false, canMoveDown: false }],
    ['the first cell focused', [cell(1, { autofocus: 1 }), cell(2)], { targetCount: 1, canMoveUp: false, canMoveDown: true }],
    ['the last cell focused', [cell(1), cell(2, { autofocus: 1 })], { targetCount: 1, canMoveUp: true, canMoveDown: false }],
    ['every cell selected', [cell(1, { selected: true }), cell(2, { selected: true, selectionFocus: true })], { targetCount: 2, canMoveUp: false, canMoveDown: false, selectHighlighted: true }],
    ['a gap in the selection', [cell(1, { selected: true }), cell(2), cell(3, { selected: true })], { targetCount: 2, canMoveUp: true, canMoveDown: true }],
    ['a dirty target', [cell(1, { selectionFocus: true, dirty: true }), cell(2, { dirty: true })], { runHighlighted: true, selectHighlighted: false }],
    ['a dirty non-target', [cell(1, { selectionFocus: true }), cell(2, { dirty: true })], { runHighlighted: false }],
    ['pinned targets', [cell(1, { selected: true, pinned: true }), cell(2, { selectionFocus: true, pinned: true }), cell(3)], { pinHighlighted: true }],
    ['a target not pinned', [cell(1, { selected: true, pinned: true }), cell(2, { selectionFocus: true, pinned: false })], { pinHighlighted: false }],
    ['a selected cell without the cursor', [cell(1, { selected: true }), cell(2, { selectionFocus: true })], { selectHighlighted: false }],
  ])('%s', (_, cells, expected) => {
    expect(toolbarState(makeNotebook(cells))).toMatchObject(expected);
  });

  it('finds the target cells in notebook order, the focused one or the selection', () => {
    expect(targetCellIds(makeNotebook([cell(1), cell(2, { autofocus: 1 })]))).toEqual([2]);
    expect(targetCellIds(makeNotebook([cell(1, { selected: true }), cell(2), cell(3, { selected: true, selectionFocus: true })]))).toEqual([1, 3]);
    expect(targetCellIds(makeNotebook([cell(1), cell(2)]))).toEqual([]);
  });
});

describe('NotebookToolbar', () => {
  let unmount: (() => Promise<void>) | undefined;
  afterEach(async () => {
    await unmount?.();
    unmount = undefined;
  });

  async function show(cells: EditorCellInit[], aiOpen = false) {
    const actions: NotebookAction[] = [];
    const view = await render(<NotebookToolbar notebook={makeNotebook(cells, { aiOpen })} dispatch={(action) => void actions.push(action)} />);
    unmount = view.unmount;
    const buttons = [...view.container.querySelectorAll('button')];
    const byTitle = (start: string) => buttons.find((button) => button.title.startsWith(start))!;
    const click = (start: string, init: MouseEventInit = {}) =>
      act(() => void byTitle(start).dispatchEvent(new MouseEvent('click', { bubbles: true, ...init })));
    return { view, buttons, byTitle, click, actions };
  }

  it('shows every button with its title, in order', async () => {
    const { buttons } = await show([cell(1)]);
    expect(buttons.map((button) => button.title)).toEqual([
      'Ask Quorvalent Space', 'Run Shift-Enter', 'Export e', 'Pin .', 'Move up Alt-Up', 'Move down Alt-Down',
      'Insert JavaScript down Ctrl-Enter\nInsert Markdown down Alt-Enter', 'Delete d', 'Select x', 'Clear selection Esc',
    ]);
  });

  it.each<[string, EditorCellInit[], string[]]>([
    ['an empty notebook', [], ['Run', 'Export', 'Pin', 'Move up', 'Move down', 'Delete', 'Select', 'Clear selection']],
    ['cells without a target', [cell(1), cell(2)], ['Run', 'Export', 'Pin', 'Move up', 'Move down', 'Delete', 'Clear selection']],
    ['a focused first cell', [cell(1, { autofocus: 1 }), cell(2)], ['Move up']],
  ])('disables the right buttons for %s', async (_, cells, disabled) => {
    const { buttons } = await show(cells);
    expect(buttons.filter((button) => button.disabled).map((button) => button.title.replace(/ [^ ]+$/, ''))).toEqual(disabled);
  });

  it('replaces Insert by Duplicate while there is a target, and shows the target count', async () => {
    const { buttons, byTitle } = await show([cell(1, { selected: true }), cell(2, { selectionFocus: true }), cell(3)]);
    expect(buttons.map((button) => button.title)).toContain('Duplicate down Alt-Shift-Down');
    expect(buttons.some((button) => button.title.startsWith('Insert'))).toBe(false);
    expect(byTitle('Clear selection').querySelector('span')).toMatchObject({ textContent: '2', className: 'absolute bottom-1 font-semibold text-[9px] text-blue-500' });
  });

  it('shows no count for a single target', async () => {
    const { byTitle } = await show([cell(1, { autofocus: 1 })]);
    expect(byTitle('Clear selection').querySelector('span')).toBeNull();
  });

  it('highlights Run, Pin, Select and Ask by their rules', async () => {
    const plain = await show([cell(1, { selectionFocus: true, pinned: false })]);
    expect(['Ask', 'Run', 'Pin', 'Select'].map((title) => plain.byTitle(title).className)).toEqual(Array(4).fill(iconButtonClass));
    await unmount!();
    const lit = await show([cell(1, { selectionFocus: true, selected: true, dirty: true, pinned: true })], true);
    expect(lit.byTitle('Ask').className).toBe(assistantIconButtonClass);
    expect(['Run', 'Pin', 'Select'].map((title) => lit.byTitle(title).className)).toEqual(Array(3).fill(activeIconButtonClass));
    expect(activeIconButtonClass).toContain('group-data-editor-focused/notebook:bg-gray-400');
  });

  it.each<[string, EditorCellInit[], string, MouseEventInit, object]>([
    ['Insert', [], 'Insert', {}, { type: 'insertAfterFocus', mode: 'ts' }],
    ['Shift-click on Insert', [], 'Insert', { shiftKey: true }, { type: 'insertBeforeFocus', mode: 'ts' }],
    ['Alt-click on Insert', [], 'Insert', { altKey: true }, { type: 'insertAfterFocus', mode: 'md' }],
    ['Duplicate', [cell(1, { autofocus: 1 })], 'Duplicate', {}, { type: 'selectionDuplicateDown' }],
    ['Shift-click on Duplicate', [cell(1, { autofocus: 1 })], 'Duplicate', { shiftKey: true }, { type: 'selectionDuplicateUp' }],
    ['Ask', [], 'Ask', {}, { type: 'aiToggle' }],
    ['Run', [cell(1, { autofocus: 1 })], 'Run', {}, { type: 'selectionRun' }],
    ['Pin', [cell(1, { autofocus: 1 })], 'Pin', {}, { type: 'selectionPin' }],
    ['Move down', [cell(1, { autofocus: 1 }), cell(2)], 'Move down', {}, { type: 'selectionMoveDown' }],
    ['Move up', [cell(1), cell(2, { autofocus: 1 })], 'Move up', {}, { type: 'selectionMoveUp' }],
    ['Delete', [cell(1, { autofocus: 1 })], 'Delete', {}, { type: 'selectionRemove' }],
    ['Select', [cell(1)], 'Select', {}, { type: 'selectionFocusSelect' }],
    ['Clear selection', [cell(1, { selected: true })], 'Clear selection', {}, { type: 'selectionFocus', id: null }],
  ])('%s dispatches its action', async (_, cells, title, init, expected) => {
    const { click, actions } = await show(cells);
    await click(title, init);
    expect(actions).toHaveLength(1);
    expect(actions[0]).toMatchObject(expected);
  });

  it('installs the notebook keys while mounted', async () => {
    const { actions } = await show([cell(1)]);
    document.body.dispatchEvent(new KeyboardEvent('keydown', { key: ' ', bubbles: true }));
    expect(actions).toEqual([{ type: 'aiToggle' }]);
    await unmount!();
    unmount = undefined;
    document.body.dispatchEvent(new KeyboardEvent('keydown', { key: ' ', bubbles: true }));
    expect(actions).toHaveLength(1);
  });
});
