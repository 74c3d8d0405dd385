import { describe, expect, it } from 'vitest';
import { cellKinds, kindList, NotebookTrust } from './notebook-trust.ts';

describe('cellKinds', () => {
  it.each([
    [[{ mode: 'md' }, { mode: 'js' }, { mode: 'html' }, { mode: 'tex' }, { mode: 'dot' }, { mode: 'ts' }], []],
    [[{ mode: 'r' }, { mode: 'python' }, { mode: 'node' }, { mode: 'python' }], ['Node.js', 'Python', 'R']],
    // A SQL cell on a variable queries whatever client that variable holds; the query itself waits.
    [[{ mode: 'sql', database: 'var:db' }], []],
    [[{ mode: 'sql', database: 'sales' }, { mode: 'sql', database: 'duckdb' }], ['SQL']],
  ])('%j waits as %j', (cells, kinds) => {
    expect(cellKinds(cells)).toEqual(kinds);
  });

  it('names the kinds as a sentence does', () => {
    expect([kindList(['SQL']), kindList(['Python', 'R']), kindList(['Node.js', 'Python', 'R', 'SQL'])]).toEqual(['SQL', 'Python and R', 'Node.js, Python, R and SQL']);
  });
});

describe('NotebookTrust', () => {
  it('holds runs until trusted; a refused grant keeps holding them and may be tried again', async () => {
    let grants = 0;
    const trust = new NotebookTrust(false, () => (++grants === 1 ? Promise.reject(new Error('store not writable')) : Promise.resolve()));
    const ran: string[] = [];
    void trust.whenTrusted('Python', async () => ran.push('python'));
    void trust.whenTrusted('SQL', async () => ran.push('sql'));
    await new Promise((r) => setTimeout(r, 0));
    expect([ran, trust.waiting]).toEqual([[], ['Python', 'SQL']]);

    await expect(trust.trust()).rejects.toThrow('store not writable');
    expect([trust.trusted, ran]).toEqual([false, []]);
    await trust.trust();
    await new Promise((r) => setTimeout(r, 0));
    expect([trust.trusted, ran, trust.waiting]).toEqual([true, ['python', 'sql'], []]);
    await trust.whenTrusted('R', async () => ran.push('r'));
    expect(ran).toEqual(['python', 'sql', 'r']);
  });
});
