import { beforeAll, describe, expect, it, vi } from 'vitest';
import { defaultGlobals, type Cell } from '@quorvalent/notebook';
import { fileIdentifier, loadFileNames, reservedNames, uniqueName, usedNames } from './file-names.ts';
import { notebookReducer, pageNotebookReducer } from './notebook-actions.ts';
import { makeNotebook } from '../testing/notebooks.ts';

// A small stand-in for the transpiler: a cell declares the names of its `const`s, a
// cell with `output` and no declarations exposes that, and "bad(" does not parse.
vi.mock('@quorvalent/notebook', async (original) => ({
  ...(await original<typeof import('@quorvalent/notebook')>()),
  transpileCell(cell: Cell) {
    if (cell.value.includes('bad(')) throw new SyntaxError('Unexpected token (1:4)');
    const outputs = [...cell.value.matchAll(/const (\w+)/g)].map((match) => match[1]);
    return { body: '() => {}', inputs: [], outputs: outputs.length > 0 ? outputs : undefined, output: cell.output, autodisplay: false };
  },
}));

describe('reserved and used names', () => {
  it('reserves the runtime globals and the language words, 130 in all', () => {
    expect(reservedNames.size).toBe(130);
    for (const name of defaultGlobals) expect(reservedNames.has(name)).toBe(true);
    for (const word of ['await', 'yield', 'NaN', 'Infinity', 'undefined', 'implements']) expect(reservedNames.has(word)).toBe(true);
  });

  it('adds the names the cells define, skipping cells that fail to transpile', () => {
    const notebook = makeNotebook([
      { id: 1, value: 'const rows = 1; const cols = 2' },
      { id: 2, mode: 'md', value: '# hi', output: 'heading' },
      { id: 3, value: 'bad(', output: 'lost' },
    ]);
    const used = usedNames(notebook);
    expect(['rows', 'cols', 'heading'].every((name) => used.has(name))).toBe(true);
    expect(used.has('lost')).toBe(false);
    expect(used.size).toBe(133);
    expect(reservedNames.size).toBe(130);
  });
});

// First in the file: the slug library loads apart, and nothing has loaded it yet.
describe('before the slug library has loaded', () => {
  it('refuses to name files, and the page keeps its notebook', () => {
    const before = makeNotebook([{ id: 1, value: '1' }]);
    const action = { type: 'chatAppendFiles', files: [new File(['1'], 'data.csv')] } as const;
    expect(() => fileIdentifier('data.csv', new Set())).toThrow('file names are not loaded yet');
    expect(() => notebookReducer(before, action)).toThrow('file names are not loaded yet');
    const logged = vi.spyOn(console, 'error').mockImplementation(() => {});
    try {
      expect(pageNotebookReducer(before, action)).toBe(before);
      expect(logged).toHaveBeenCalledWith('notebook action not applied:', action, expect.any(Error));
    } finally {
      logged.mockRestore();
    }
  });
});

describe('fileIdentifier', () => {
  beforeAll(() => loadFileNames());

  it.each([
    ['data.csv', 'dataCsv'],
    ['2024 Report.csv', 'reportCsv'],
    ['2024-01-02.json', 'json'],
    ['Ünïcode & Co.png', 'uenicodeAndCoPng'],
    ['my file-v2.tar.gz', 'myFileV2TarGz'],
    ['1234 -- 5678', 'untitled'],
    ['...', 'untitled'],
    ['document', 'document1'],
    ['await', 'await1'],
  ])('%s → %s', (name, expected) => {
    expect(fileIdentifier(name, new Set(reservedNames))).toBe(expected);
  });

  it('gives files of one action distinct names', () => {
    const used = new Set(reservedNames);
    expect(['data.csv', 'Data.CSV', 'DATA.csv'].map((name) => fileIdentifier(name, used))).toEqual(['dataCsv', 'dataCsv1', 'dataCsv2']);
  });
});

describe('uniqueName', () => {
  it('takes the first free suffix and records it', () => {
    const used = new Set(['a', 'a1', 'a3']);
    expect(uniqueName('a', used)).toBe('a2');
    expect(used.has('a2')).toBe(true);
    expect(uniqueName('b', used)).toBe('b');
  });

  it('takes base10000 after 10,000 tries even when it is in use', () => {
    const used = new Set(['x', ...Array.from({ length: 10_000 }, (_, index) => `x${index + 1}`)]);
    expect(uniqueName('x', used)).toBe('x10000');
    used.delete('x10000');
    expect(uniqueName('x', used)).toBe('x10000');
  });
});

describe('chatAppendFiles', () => {
  beforeAll(() => loadFileNames());

  it('attaches the files and appends a cell that declares them under free names', () => {
    const first = new File(['1'], 'rows.csv');
    const files = [new File(['2'], 'data.csv'), new File(['3'], 'Data.CSV'), new File(['4'], 'a b&c.json')];
    const before = makeNotebook([{ id: 1, value: 'const dataCsv = 1' }], { files: new Set([first]) });
    const after = notebookReducer(before, { type: 'chatAppendFiles', files });
    expect([...after.files]).toEqual([first, ...files]);
    const cell = after.cells[1];
    expect(cell).toMatchObject({ id: 2, mode: 'js', author: 'user', pinned: false, aiFocus: false, summary: 'Attach data.csv, Data.CSV, a b&c.json' });
    expect(cell.value).toBe(
      [
        'const dataCsv1 = FileAttachment("data.csv");',
        'const dataCsv2 = FileAttachment("Data.CSV");',
        'const aBAndCJson = FileAttachment("a%20b%26c.json");',
      ].join('\n'),
    );
  });
});
