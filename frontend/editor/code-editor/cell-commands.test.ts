import { describe, expect, it } from 'vitest';
import { EditorState, type StateCommand } from '@codemirror/state';
import { cellState, runCommand } from '../testing/cell-editor.ts';
import { cellContextField, cellModeField, getCellContext, getCellMode, setCellContext, setCellMode } from './cell-context.ts';
import {
  clearBlankCell, commitCell, duplicateCellDown, duplicateCellUp, focusCellDown, focusCellUp, hideCell, insertCellAfter,
  insertCellBefore, mergeCellDown, mergeCellUp, moveCellDown, moveCellUp, nextEmptyCellMode, pinCell,
  previousEmptyCellMode, splitCellDown, splitCellUp, undoCellFocus,
} from './cell-commands.ts';

describe('cell fields', () => {
  it('start empty and hold the last effect of their kind in a transaction', () => {
    const one = () => {}, two = () => {};
    let state = EditorState.create({ extensions: [cellContextField, cellModeField] });
    expect([getCellContext(state), getCellMode(state)]).toEqual([null, null]);
    state = state.update({ effects: [setCellContext.of({ dispatch: one, id: 1 }), setCellMode.of('md'), setCellContext.of({ dispatch: two, id: 2 }), setCellMode.of('sql')] }).state;
    expect([getCellContext(state), getCellMode(state)]).toEqual([{ dispatch: two, id: 2 }, 'sql']);
    state = state.update({ changes: { from: 0, insert: 'x' } }).state;
    expect([getCellContext(state)?.id, getCellMode(state)]).toEqual([2, 'sql']);
  });
});

describe('commands that send one action', () => {
  it.each([
    ['focusCellDown', focusCellDown, { type: 'focusDown', id: 7 }],
    ['focusCellUp', focusCellUp, { type: 'focusUp', id: 7 }],
    ['undoCellFocus', undoCellFocus, { type: 'focusUndo' }],
    ['moveCellUp', moveCellUp, { type: 'moveUp', id: 7 }],
    ['moveCellDown', moveCellDown, { type: 'moveDown', id: 7 }],
    ['pinCell', pinCell, { type: 'pin', id: 7 }],
    ['hideCell', hideCell, { type: 'hide', id: 7 }],
  ])('%s', (_name, command, action) => {
    const result = runCommand(command, 'a|b', { id: 7 });
    expect([result.handled, result.actions]).toEqual([true, [action]]);
  });

  it.each([
    ['commitCell', commitCell, 'commit'],
    ['duplicateCellUp', duplicateCellUp, 'duplicateUp'],
    ['duplicateCellDown', duplicateCellDown, 'duplicateDown'],
  ])('%s sends the editor state', (_name, command, type) => {
    const { state, actions } = cellState('a|b', { id: 3 });
    expect(command({ state, dispatch: () => {} })).toBe(true);
    expect(actions).toEqual([{ type, id: 3, state }]);
  });

  it('decline in an editor not told its cell', () => {
    const state = EditorState.create({ doc: 'x', extensions: [cellContextField, cellModeField] });
    for (const command of [commitCell, focusCellDown, mergeCellUp, splitCellDown, insertCellAfter('ts'), nextEmptyCellMode]) {
      expect(command({ state, dispatch: () => {} })).toBe(false);
    }
  });
});

describe('merging', () => {
  it.each([
    ['down, one cursor at the end', mergeCellDown, 'ab|', 'mergeDown'],
    ['up, one cursor at the start', mergeCellUp, '|ab', 'mergeUp'],
    ['down in an empty cell', mergeCellDown, '|', 'mergeDown'],
    ['down, cursor in the middle', mergeCellDown, 'a|b', null],
    ['down, a range up to the end', mergeCellDown, 'a«b»', null],
    ['down, two cursors, one at the end', mergeCellDown, 'a|b|', null],
    ['up, cursor in the middle', mergeCellUp, 'a|b', null],
    ['up, a range from the start', mergeCellUp, '«a»b', null],
    ['up, two cursors, one at the start', mergeCellUp, '|a|b', null],
  ])('%s', (_name, command, marked, type) => {
    const { state, actions } = cellState(marked, { id: 4 });
    const handled = command({ state, dispatch: () => {} });
    expect([handled, actions]).toEqual(type ? [true, [{ type, id: 4, state }]] : [false, []]);
  });
});

describe('split and insert, after the blank check', () => {
  const commands: [string, StateCommand, object][] = [
    ['splitCellDown', splitCellDown, { type: 'splitDown' }],
    ['splitCellUp', splitCellUp, { type: 'splitUp' }],
    ['insertCellBefore ts', insertCellBefore('ts'), { type: 'insertBefore', mode: 'ts' }],
    ['insertCellBefore md', insertCellBefore('md'), { type: 'insertBefore', mode: 'md' }],
    ['insertCellAfter ts', insertCellAfter('ts'), { type: 'insertAfter', mode: 'ts' }],
    ['insertCellAfter md', insertCellAfter('md'), { type: 'insertAfter', mode: 'md' }],
  ];

  it.each(commands)('%s acts in a cell with text', (_name, command, action) => {
    const result = runCommand(command, ' a|b ', { id: 5 });
    expect(result.handled).toBe(true);
    expect(result.transactions).toHaveLength(0);
    expect(result.actions).toEqual([{ ...action, id: 5, ...('mode' in action ? {} : { state: result.state }) }]);
  });

  it.each(commands)('%s clears and commits a white-space cell instead', (_name, command) => {
    const result = runCommand(command, ' \n\t|\u00a0 ', { id: 5 });
    expect([result.handled, result.after, result.transactions.length]).toEqual([true, '|', 1]);
    expect(result.actions).toEqual([{ type: 'commit', id: 5, state: result.state }]);
    expect(result.state.doc.length).toBe(0);
  });

  it('clearBlankCell passes a cell with text and commits an empty one', () => {
    expect(runCommand(clearBlankCell, 'x|')).toMatchObject({ handled: false, actions: [], transactions: [] });
    const empty = runCommand(clearBlankCell, '|', { id: 2 });
    expect(empty.handled).toBe(true);
    expect(empty.actions).toEqual([{ type: 'commit', id: 2, state: empty.state }]);
  });
});

describe('mode stepping in an empty cell', () => {
  it.each([
    // mode, command, next mode (undefined: handled without change; null: declined)
    ['ts', nextEmptyCellMode, 'md'],
    ['md', nextEmptyCellMode, 'html'],
    ['python', nextEmptyCellMode, 'r'],
    ['r', nextEmptyCellMode, undefined],
    ['md', previousEmptyCellMode, 'ts'],
    ['sql', previousEmptyCellMode, 'html'],
    ['r', previousEmptyCellMode, 'python'],
    ['ts', previousEmptyCellMode, undefined],
    ['js', nextEmptyCellMode, null],
    ['js', previousEmptyCellMode, null],
    ['qvjs', nextEmptyCellMode, null],
    ['tex', nextEmptyCellMode, null],
    ['dot', previousEmptyCellMode, null],
  ])('%s', (mode, command, next) => {
    const { state, actions } = cellState('|', { mode, id: 9 });
    const handled = command({ state, dispatch: () => {} });
    expect(handled).toBe(next !== null);
    expect(actions).toEqual(next ? [{ type: 'mode', id: 9, mode: next, state }] : []);
  });

  it.each([' ', 'a', '\n'])('leaves a cell holding %j alone', (text) => {
    const { state, actions } = cellState(text + '|', { mode: 'ts' });
    expect([nextEmptyCellMode({ state, dispatch: () => {} }), previousEmptyCellMode({ state, dispatch: () => {} }), actions]).toEqual([false, false, []]);
  });
});
