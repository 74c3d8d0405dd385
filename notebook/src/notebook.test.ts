import { describe, expect, it } from 'vitest';
import {
  cellModeNames,
  cellModes,
  isInterpreterMode,
  isOutputFormat,
  isPinnedByDefault,
  normalizeCell,
  normalizeNotebook,
  outputFormats,
  themeCodes,
} from './notebook.ts';
import type { CellInit } from './notebook.ts';

function deepFreeze<T>(value: T): T {
  if (value !== null && typeof value === 'object' && !Object.isFrozen(value)) {
    Object.freeze(value);
    for (const v of Object.values(value)) deepFreeze(v);
  }
  return value;
}

describe('normalizeCell', () => {
  const base = { value: '', mode: 'js', pinned: true, hidden: false };
  const cases: [string, CellInit, object][] = [
    ['only an id', { id: 1 }, { id: 1, ...base }],
    ['nothing at all', {}, base],
    ['python without format', { id: 2, mode: 'python' }, { id: 2, ...base, mode: 'python', format: 'buffer' }],
    ['python with xml', { id: 2, mode: 'python', format: 'xml' }, { id: 2, ...base, mode: 'python', format: 'xml' }],
    ['r with an unlisted format', { id: 2, mode: 'r', format: 'XML' }, { id: 2, ...base, mode: 'r', format: 'XML' }],
    [
      'md drops format and database',
      { id: 3, mode: 'md', format: 'json', database: 'duckdb' },
      { id: 3, ...base, mode: 'md', pinned: false },
    ],
    ['sql without database', { id: 4, mode: 'sql' }, { id: 4, ...base, mode: 'sql', database: 'var:db' }],
    ['sql with empty database', { id: 4, mode: 'sql', database: '' }, { id: 4, ...base, mode: 'sql', database: '' }],
    ['sql drops format', { id: 4, mode: 'sql', format: 'json' }, { id: 4, ...base, mode: 'sql', database: 'var:db' }],
    ['md pinned true kept', { id: 5, mode: 'md', pinned: true }, { id: 5, ...base, mode: 'md' }],
    ['js pinned false kept', { id: 5, pinned: false }, { id: 5, ...base, pinned: false }],
    ['hidden kept', { id: 5, hidden: true }, { id: 5, ...base, hidden: true }],
    ['output kept for md, also empty', { id: 6, mode: 'md', output: '' }, { id: 6, ...base, mode: 'md', pinned: false, output: '' }],
    [
      'unknown mode passes through',
      { id: 7, mode: 'cobol', format: 'json', database: 'x' },
      { id: 7, ...base, mode: 'cobol', pinned: false },
    ],
    ['ad-hoc id', { id: -1, value: 'x' }, { id: -1, ...base, value: 'x' }],
    ['since 0 is the epoch', { id: 8, since: 0 }, { id: 8, ...base, since: new Date(0) }],
    [
      'since as ISO text with offset',
      { id: 8, since: '2020-03-07T10:20:30.456+02:00' },
      { id: 8, ...base, since: new Date(Date.UTC(2020, 2, 7, 8, 20, 30, 456)) },
    ],
    ['since as ISO date only (UTC)', { id: 8, since: '2020-03-07' }, { id: 8, ...base, since: new Date(Date.UTC(2020, 2, 7)) }],
    ['since "March 7, 2020" is absent', { id: 8, since: 'March 7, 2020' }, { id: 8, ...base }],
    ['since NaN is absent', { id: 8, since: NaN }, { id: 8, ...base }],
    [
      'extra fields dropped',
      { id: 9, type: 'insert', dirty: true, editorHeight: 3 } as CellInit,
      { id: 9, ...base },
    ],
  ];
  it.each(cases)('%s', (_, input, expected) => {
    const result = normalizeCell(deepFreeze(structuredClone(input)));
    expect(result).toStrictEqual(expected);
  });

  it('keeps the nine fields in record order', () => {
    const cell = normalizeCell({ since: 1, database: 'd', format: 'f', output: 'o', hidden: true, pinned: true, mode: 'sql', value: 'v', id: 1 });
    expect(Object.keys(cell)).toEqual(['id', 'value', 'mode', 'pinned', 'hidden', 'output', 'database', 'since']);
  });

  it('keeps a given Date object itself', () => {
    const since = new Date(5);
    expect(normalizeCell({ id: 1, since }).since).toBe(since);
  });

  it('re-normalising after a mode change drops or gains format', () => {
    const python = normalizeCell({ id: 1, mode: 'python', format: 'csv' });
    expect(normalizeCell({ ...python, mode: 'md' })).not.toHaveProperty('format');
    const md = normalizeCell({ id: 1, mode: 'md' });
    expect(normalizeCell({ ...md, mode: 'python' }).format).toBe('buffer');
  });
});

describe('since texts', () => {
  // Local-time forms are compared against the Date constructor's own local fields.
  const valid: [string, number][] = [
    ['2020', Date.UTC(2020, 0, 1)],
    ['2020-03', Date.UTC(2020, 2, 1)],
    ['+002020-03-07', Date.UTC(2020, 2, 7)],
    ['-000001-01-01', Date.UTC(-1, 0, 1) /* year -1 */],
    ['2020-03-07T10:20Z', Date.UTC(2020, 2, 7, 10, 20)],
    ['2020-03-07T10:20:30Z', Date.UTC(2020, 2, 7, 10, 20, 30)],
    ['2020-03-07T23:30-01:30', Date.UTC(2020, 2, 8, 1, 0)],
    ['2020-02-29T24:00Z', Date.UTC(2020, 2, 1)],
    ['0050-06-01', Date.parse('0050-06-01T00:00:00.000Z')],
    ['2020-03-07T10:20:30', new Date(2020, 2, 7, 10, 20, 30).getTime()],
  ];
  it.each(valid)('%s', (text, time) => {
    expect(normalizeCell({ id: 1, since: text }).since?.getTime()).toBe(time);
  });

  const invalid = [
    '',
    'March 7, 2020',
    '2020-3-7',
    '2020-03-07 10:20',
    '2020-03-07T10',
    '2020-03-07T10:20:30.4Z',
    '2020-03-07T10:20:30.4567Z',
    '2020-13-01',
    '2021-02-29',
    '2020-04-31',
    '2020-03-07T24:01Z',
    '2020-03-07T10:60Z',
    '2020-03-07T10:20+0100',
    '2020-03-07T10:20z',
    '-000000-01-01',
    '275760-09-14',
    '+275760-09-14T00:00:00.001Z',
    ' 2020-03-07',
    '1583-01-01T00:00:00.000+24:00',
  ];
  it.each(invalid)('%j counts as absent', (text) => {
    expect(normalizeCell({ id: 1, since: text })).not.toHaveProperty('since');
  });
});

describe('normalizeNotebook', () => {
  const defaults = { cells: [], title: 'Untitled', theme: 'air', readOnly: false };
  const cases: [string, object, object][] = [
    ['empty partial', {}, defaults],
    ['empty title and theme stay', { title: '', theme: '' }, { ...defaults, title: '', theme: '' }],
    ['untrimmed title and unknown theme stay', { title: ' a ', theme: 'neon' }, { ...defaults, title: ' a ', theme: 'neon' }],
    ['readOnly kept', { readOnly: true }, { ...defaults, readOnly: true }],
    ['other fields dropped', { files: [], aiOpen: true, maxCellId: 3 }, defaults],
    [
      'cells normalised in order',
      { cells: [{ id: 2, mode: 'md' }, { id: 1 }] },
      {
        ...defaults,
        cells: [
          { id: 2, value: '', mode: 'md', pinned: false, hidden: false },
          { id: 1, value: '', mode: 'js', pinned: true, hidden: false },
        ],
      },
    ],
  ];
  it.each(cases)('%s', (_, input, expected) => {
    const result = normalizeNotebook(deepFreeze(structuredClone(input)));
    expect(result).toStrictEqual(expected);
    expect(Object.keys(result)).toEqual(['cells', 'title', 'theme', 'readOnly']);
  });
});

describe('mode tables', () => {
  it('lists the eleven modes in menu order with their names', () => {
    expect(cellModes.map((m) => `${m} ${cellModeNames[m]}`)).toEqual([
      'ts TypeScript',
      'md Markdown',
      'html HTML',
      'sql SQL',
      'tex TeX',
      'dot DOT',
      'node Node.js',
      'python Python',
      'r R',
      'js JavaScript',
      'qvjs Quorvalent JavaScript',
    ]);
  });

  it('pins and interprets exactly the listed modes', () => {
    expect(cellModes.filter(isPinnedByDefault)).toEqual(['ts', 'sql', 'node', 'python', 'r', 'js', 'qvjs']);
    expect(cellModes.filter(isInterpreterMode)).toEqual(['node', 'python', 'r']);
    for (const other of ['', 'JS', 'cobol', 'constructor', '__proto__']) {
      expect(isPinnedByDefault(other)).toBe(false);
      expect(isInterpreterMode(other)).toBe(false);
    }
  });

  it('has fifteen output formats, matched exactly', () => {
    expect(outputFormats).toHaveLength(15);
    expect(outputFormats.every(isOutputFormat)).toBe(true);
    expect(['XML', ' json', 'jpg', '', 'toString'].some(isOutputFormat)).toBe(false);
  });

  it('has the thirteen theme codes', () => {
    expect(themeCodes).toHaveLength(13);
    expect(themeCodes[0]).toBe('air');
    expect(themeCodes.at(-1)).toBe('sun-faded');
  });
});
