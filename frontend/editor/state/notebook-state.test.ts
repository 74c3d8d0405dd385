import { describe, expect, it } from 'vitest';
import {
  createEditorCell,
  createEditorNotebook,
  findCellIndex,
  getCell,
  getCellIndex,
  getCellModes,
  getModeName,
  hasFileChanges,
  isCellMode,
  type EditorCellInit,
  type EditorNotebook,
} from './notebook-state.ts';
import { makeNotebook } from '../testing/notebooks.ts';

describe('createEditorNotebook', () => {
  it('gives the defaults for an empty object', () => {
    const notebook = createEditorNotebook({});
    expect(notebook).toEqual({
      cells: [],
      title: 'Untitled',
      theme: 'air',
      readOnly: false,
      files: new Set(),
      aiOpen: false,
      autosave: false,
      maxCellId: 0,
      focusStack: [],
      selectionDefaultFocus: null,
      order: 'worker',
    });
  });

  it.each([
    { name: 'the largest id', ids: [3, 9, 4], given: undefined, expected: 9 },
    { name: 'a larger explicit value', ids: [3, 9, 4], given: 20, expected: 20 },
    { name: 'never below the largest id', ids: [3, 9, 4], given: 2, expected: 9 },
    { name: 'an explicit value without cells', ids: [], given: 5, expected: 5 },
  ])('computes maxCellId: $name', ({ ids, given, expected }) => {
    expect(createEditorNotebook({ cells: ids.map((id) => ({ id })), maxCellId: given }).maxCellId).toBe(expected);
  });

  it('keeps given values, an empty title included, and drops unknown fields', () => {
    const notebook = createEditorNotebook({
      title: '',
      theme: 'ink',
      readOnly: true,
      autosave: true,
      aiOpen: true,
      focusStack: [1],
      selectionDefaultFocus: 1,
      order: 'editor',
      cells: [{ id: 1 }],
      extra: 'dropped',
    } as Parameters<typeof createEditorNotebook>[0]);
    expect(notebook).toMatchObject({ title: '', theme: 'ink', readOnly: true, autosave: true, aiOpen: true, order: 'editor' });
    expect(notebook).not.toHaveProperty('extra');
  });
});

describe('createEditorCell', () => {
  it('completes an sql cell with the cell and editor defaults and drops other fields', () => {
    const cell = createEditorCell({ id: 5, mode: 'sql', type: 'commit' } as EditorCellInit);
    expect(cell).toEqual({
      id: 5,
      value: '',
      mode: 'sql',
      pinned: true,
      hidden: false,
      database: 'var:db',
      workerState: 0,
      dirty: false,
      run: 0,
      hover: false,
      autofocus: 0,
      selected: false,
      selectionFocus: false,
      aiFocus: false,
    });
  });

  it('keeps the optional editor fields only when given', () => {
    const date = new Date(0);
    const cell = createEditorCell({ id: 1, editorHeight: 29, workerHeight: 10, cacheDate: date, author: 'agent', summary: 's', editorHeight2: 1 } as EditorCellInit);
    expect(cell).toMatchObject({ editorHeight: 29, workerHeight: 10, cacheDate: date, author: 'agent', summary: 's' });
    expect(Object.keys(createEditorCell({ id: 1 }))).not.toContain('editorHeight');
    expect(cell).not.toHaveProperty('editorHeight2');
  });

  it('gives interpreter cells the cell default format', () => {
    expect(createEditorCell({ id: 1, mode: 'python' }).format).toBe('buffer');
    expect(createEditorCell({ id: 1, mode: 'md', format: 'json', database: 'x' })).not.toHaveProperty('format');
  });
});

describe('lookups and modes', () => {
  const { cells } = makeNotebook([4, 7]);

  it('finds cells by id and names the missing one', () => {
    expect(findCellIndex(cells, 7)).toBe(1);
    expect(findCellIndex(cells, 8)).toBe(-1);
    expect(getCellIndex(cells, 4)).toBe(0);
    expect(getCell(cells, 7)).toBe(cells[1]);
    expect(() => getCellIndex(cells, 8)).toThrow('cell not found: 8');
    expect(() => getCell(cells, 9)).toThrow('cell not found: 9');
  });

  it('lists the modes in menu order with their names', () => {
    expect(getCellModes()).toEqual(['ts', 'md', 'html', 'sql', 'tex', 'dot', 'node', 'python', 'r', 'js', 'qvjs']);
    expect(getCellModes().map(getModeName)).toEqual([
      'TypeScript', 'Markdown', 'HTML', 'SQL', 'TeX', 'DOT', 'Node.js', 'Python', 'R', 'JavaScript', 'Quorvalent JavaScript',
    ]);
    expect(getModeName('cobol')).toBe('cobol');
    expect(isCellMode('python')).toBe(true);
    expect(isCellMode('Python')).toBe(false);
    expect(isCellMode('toString')).toBe(false);
  });
});

describe('hasFileChanges', () => {
  const base = makeNotebook([
    { id: 1, value: 'a', mode: 'sql', output: 'rows' },
    { id: 2, value: 'b', mode: 'python' },
  ]);
  const changeCell = (index: number, fields: object): EditorNotebook => ({
    ...base,
    cells: base.cells.map((cell, at) => (at === index ? { ...cell, ...fields } : cell)),
  });

  it.each([
    ['id', changeCell(0, { id: 3 })],
    ['mode', changeCell(0, { mode: 'js' })],
    ['value', changeCell(1, { value: 'c' })],
    ['pinned', changeCell(0, { pinned: false })],
    ['hidden', changeCell(0, { hidden: true })],
    ['output', changeCell(0, { output: undefined })],
    ['database', changeCell(0, { database: 'duckdb' })],
    ['format', changeCell(1, { format: 'json' })],
    ['title', { ...base, title: 'T' }],
    ['theme', { ...base, theme: 'ink' }],
    ['cell count', { ...base, cells: base.cells.slice(1) }],
  ])('counts a change of %s', (_, next) => {
    expect(hasFileChanges(base, next)).toBe(true);
  });

  it.each([
    ['autofocus', changeCell(0, { autofocus: 1 })],
    ['editorHeight', changeCell(0, { editorHeight: 40 })],
    ['workerState', changeCell(1, { workerState: 2 })],
    ['since', changeCell(0, { since: new Date() })],
    ['run and dirty', changeCell(0, { run: 3, dirty: true })],
    ['aiOpen', { ...base, aiOpen: true }],
    ['readOnly', { ...base, readOnly: true }],
    ['files', { ...base, files: new Set([new File([], 'a')]) }],
  ])('ignores a change of %s', (_, next) => {
    expect(hasFileChanges(base, next)).toBe(false);
  });
});
