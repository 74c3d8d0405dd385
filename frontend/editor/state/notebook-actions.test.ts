import { afterEach, describe, expect, it, vi } from 'vitest';
import { loadFileNames } from './file-names.ts';
import { isDeepStrictEqual } from 'node:util';
import { getCellModes } from './notebook-state.ts';
import type { NotebookAction, NotebookActionType } from './notebook-action.ts';
import { notebookActions, notebookReducer, pageNotebookReducer } from './notebook-actions.ts';
import type { EditorNotebook } from './notebook-state.ts';
import { deepFreeze, editorState, invariantViolations, makeNotebook, picture, seededRandom } from '../testing/notebooks.ts';

// The actions that name attached files need the slug library, which loads apart.
await loadFileNames();

const allTypes: NotebookActionType[] = [
  'aiShow', 'aiHide', 'aiToggle', 'aiInsert', 'aiEdit', 'aiMove', 'aiRemove', 'chatAppend', 'chatAppendFiles', 'chatStream',
  'attachFiles', 'autoedited', 'autoselected', 'cacheDate', 'commit', 'database', 'dirty', 'duplicateDown', 'duplicateUp',
  'editorResize', 'focus', 'focusUp', 'focusDown', 'focusFirst', 'focusLast', 'focusSelection', 'focusUndo', 'format',
  'hide', 'hover', 'insertAfter', 'insertAfterFocus', 'insertBefore', 'insertBeforeFocus', 'mergeDown', 'mergeUp', 'mode',
  'moveDown', 'moveUp', 'output', 'pin', 'remove', 'save', 'unsave', 'select', 'selectAll', 'selectNone',
  'selectionDuplicateDown', 'selectionDuplicateUp', 'selectionFocus', 'selectionFocusDown', 'selectionFocusUp',
  'selectionFocusSelect', 'selectionHide', 'selectionMoveDown', 'selectionMoveUp', 'selectionPin', 'selectionRemove',
  'selectionRun', 'splitDown', 'splitUp', 'theme', 'title', 'workerResize', 'workerStatus',
];

afterEach(() => void vi.restoreAllMocks());

describe('notebookActions', () => {
  it('holds exactly the 65 action types', () => {
    expect(allTypes).toHaveLength(65);
    expect(Object.keys(notebookActions).sort()).toEqual([...allTypes].sort());
  });
});

describe('notebookReducer', () => {
  const notebook = makeNotebook([1, 2]);

  it.each<[string, EditorNotebook, unknown, string]>([
    ['an unknown type', notebook, { type: 'explode' }, 'unknown action type: explode'],
    ['an inherited name', notebook, { type: 'toString' }, 'unknown action type: toString'],
    ['a missing type', notebook, {}, 'unknown action type: undefined'],
    ['a missing cell', notebook, { type: 'pin', id: 7 }, 'cell not found: 7'],
    ['a duplicate id', { ...notebook, maxCellId: 1 }, { type: 'insertBefore', id: null }, 'duplicate cell id'],
  ])('refuses %s and changes nothing', (_, state, action, message) => {
    const before = picture(state);
    expect(() => notebookReducer(deepFreeze(state), action as NotebookAction)).toThrow(message);
    expect(picture(state)).toEqual(before);
  });

  it('as the page uses it, reports a faulty action and keeps the state', () => {
    const report = vi.spyOn(console, 'error').mockImplementation(() => {});
    expect(pageNotebookReducer(notebook, { type: 'pin', id: 7 })).toBe(notebook);
    expect(pageNotebookReducer(notebook, { type: 'nonsense' } as unknown as NotebookAction)).toBe(notebook);
    expect(report).toHaveBeenCalledTimes(2);
    expect(String(report.mock.calls[0].at(-1))).toContain('cell not found: 7');
    expect(pageNotebookReducer(notebook, { type: 'pin', id: 1 }).cells[0].pinned).toBe(false);
  });
});

describe('random action sequences', () => {
  const texts = ['', 'a', 'abc', 'x = 1\ny = 2', 'line  \n\tnext\u00a0', '  ', 'select 1', 'one\n\ntwo\n'];
  const files = ['data.csv', 'Data.CSV', 'notes.txt', '2024.json'].map((name) => new File([name], name));

  function randomAction(random: () => number, notebook: EditorNotebook): NotebookAction {
    const pick = <T,>(list: readonly T[]): T => list[Math.floor(random() * list.length)];
    const chance = (p: number) => random() < p;
    const id = () => (notebook.cells.length === 0 || chance(0.08) ? 999 : pick(notebook.cells).id);
    const idOrNull = () => (chance(0.2) ? null : id());
    const state = () => {
      const text = pick(texts);
      const a = Math.floor(random() * (text.length + 1));
      const b = chance(0.3) ? Math.floor(random() * (text.length + 1)) : a;
      const ranges: [number, number][] = chance(0.2) ? [[Math.min(a, b), Math.min(a, b)], [Math.max(a, b), Math.max(a, b)]] : [[a, b]];
      return editorState(text, ranges);
    };
    const states = () => new Map(notebook.cells.filter(() => chance(0.5)).map((cell) => [cell.id, state()]));
    const mode = () => pick([...getCellModes(), 'cobol']);
    const type = pick(allTypes);
    switch (type) {
      case 'aiInsert': return { type, beforeId: idOrNull(), mode: mode(), value: pick(texts) };
      case 'aiEdit': return { type, id: id(), mode: chance(0.5) ? mode() : undefined, value: pick(texts) };
      case 'aiMove': return { type, id: id(), beforeId: chance(0.1) ? undefined : idOrNull() };
      case 'chatAppend': return { type, mode: mode(), value: pick(texts), author: pick(['user', 'agent']) };
      case 'chatAppendFiles': case 'attachFiles': return { type, files: files.filter(() => chance(0.4)) };
      case 'chatStream': return { type, id: id(), text: chance(0.8) ? pick(texts) : undefined, commit: chance(0.5), mode: chance(0.3) ? mode() : undefined };
      case 'cacheDate': return { type, id: id(), date: new Date(Math.floor(random() * 3)) };
      case 'commit': case 'dirty': case 'mergeDown': case 'mergeUp': case 'splitDown': case 'splitUp': return { type, id: id(), state: state() };
      case 'duplicateDown': case 'duplicateUp': return { type, id: id(), state: chance(0.7) ? state() : undefined };
      case 'database': return { type, id: id(), database: pick(['var:db', 'duckdb', 'a.db']) };
      case 'format': return { type, id: id(), format: pick(['json', 'csv']) };
      case 'output': return { type, id: id(), output: chance(0.5) ? pick(['x', 'rows']) : undefined };
      case 'mode': return { type, id: id(), mode: mode(), state: chance(0.5) ? state() : undefined };
      case 'editorResize': return { type, id: id(), height: chance(0.2) ? undefined : pick([0, 29, 40]) };
      case 'hover': case 'focus': case 'selectionFocus': return { type, id: idOrNull() };
      case 'insertAfter': case 'insertBefore': return { type, id: idOrNull(), mode: chance(0.7) ? mode() : undefined };
      case 'insertAfterFocus': case 'insertBeforeFocus': return { type, mode: mode() };
      case 'selectionFocusDown': case 'selectionFocusUp': return { type, select: chance(0.5) };
      case 'selectionRun': case 'selectionDuplicateDown': case 'selectionDuplicateUp': return { type, states: states() };
      case 'theme': return { type, theme: pick(['air', 'ink']) };
      case 'title': return { type, title: pick(['Untitled', 'T']) };
      case 'workerResize': return { type, resizes: [[id(), pick([1, 20])], [id(), pick([1, 20])]] };
      case 'workerStatus': return { type, statuses: [[id(), pick(['fulfilled', 'rejected', 'running'])], [id(), 'fulfilled']] };
      case 'autoedited': case 'autoselected': case 'focusUp': case 'focusDown': case 'moveDown': case 'moveUp':
      case 'pin': case 'hide': case 'remove': case 'aiRemove': case 'select':
        return { type, id: id() };
      default: return { type } as NotebookAction;
    }
  }

  // The only action that answers a change it did not make with a new object: its file set is always a new one.
  const alwaysNew = new Set<NotebookActionType>(['attachFiles']);

  it('keep the invariants, never mutate a state, and answer no-ops with the same state', () => {
    const report = vi.spyOn(console, 'error').mockImplementation(() => {});
    const seen = new Set<string>();
    for (let seed = 1; seed <= 120; seed++) {
      const random = seededRandom(seed);
      let notebook = deepFreeze(makeNotebook([1, { id: 2, mode: 'sql' }, { id: 3, autofocus: 1 }, 4], { focusStack: [3] }));
      for (let step = 0; step < 60; step++) {
        const action = randomAction(random, notebook);
        const context = () => `seed ${seed} step ${step} ${JSON.stringify(picture(action))}`;
        const before = picture(notebook);
        let next: EditorNotebook;
        try {
          next = notebookReducer(notebook, action);
        } catch (error) {
          expect(String(error), context()).toMatch(/cell not found: 999|duplicate cell id/);
          expect(isDeepStrictEqual(picture(notebook), before), context()).toBe(true);
          seen.add(action.type + ' (fault)');
          continue;
        }
        expect(isDeepStrictEqual(picture(notebook), before), `${context()}: the old state changed`).toBe(true);
        expect(invariantViolations(next), context()).toEqual([]);
        const undefinedFields = next.cells.flatMap((cell) => Object.keys(cell).filter((key) => cell[key as keyof typeof cell] === undefined));
        expect(undefinedFields, `${context()}: absent fields must be absent`).toEqual([]);
        if (next !== notebook && !alwaysNew.has(action.type)) {
          expect(isDeepStrictEqual(picture(next), before), `${context()}: a no-op gave a new state`).toBe(false);
        }
        const previousCells = new Map(notebook.cells.map((cell) => [cell.id, cell]));
        for (const cell of next.cells) {
          const old = previousCells.get(cell.id);
          if (old !== undefined && old !== cell) {
            expect(isDeepStrictEqual(picture(cell), picture(old)), `${context()}: cell ${cell.id} copied unchanged`).toBe(false);
          }
        }
        seen.add(action.type);
        notebook = deepFreeze(next.cells.length > 25 ? { ...next, cells: next.cells.slice(0, 10), focusStack: [], selectionDefaultFocus: null } : next);
      }
    }
    expect(allTypes.filter((type) => !seen.has(type))).toEqual([]);
    expect(report).not.toHaveBeenCalled();
  }, 60_000);
});
