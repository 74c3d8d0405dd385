import { describe, expect, it } from 'vitest';
import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { cachePath, sqlArguments, sqlResultPath } from './cache-path.ts';

interface Fixture {
  cachePath: { mode: string; format: string; source: string; path: string }[];
  sqlResultPath: { args: string[]; path: string }[];
}
const fixture = JSON.parse(readFileSync(resolve(import.meta.dirname, '../../tests/fixtures/cache-paths.json'), 'utf8')) as Fixture;

describe('cachePath', () => {
  it.each([
    ['json', '.quorvalent/cache/python-4nb7oofka9ml8nas.json'],
    ['svg', '.quorvalent/cache/python-4nb7oofka9ml8nas.bin'],
    ['jpeg', '.quorvalent/cache/python-4nb7oofka9ml8nas.jpg'],
    ['text', '.quorvalent/cache/python-4nb7oofka9ml8nas.txt'],
    [undefined, '.quorvalent/cache/python-4nb7oofka9ml8nas.bin'],
    ['toString', '.quorvalent/cache/python-4nb7oofka9ml8nas.bin'],
  ])('python "abc" with format %s', async (format, path) => {
    expect(await cachePath('python', format, 'abc')).toBe(path);
  });

  it('matches every vector the native side was checked against', async () => {
    expect(fixture.cachePath.length).toBeGreaterThan(0);
    for (const v of fixture.cachePath) expect(await cachePath(v.mode, v.format, v.source), JSON.stringify(v)).toBe(v.path);
  });
});

describe('sqlResultPath', () => {
  it('matches the companion program’s result names', async () => {
    expect(fixture.sqlResultPath.length).toBeGreaterThan(0);
    for (const v of fixture.sqlResultPath) expect(await sqlResultPath(v.args), JSON.stringify(v.args)).toBe(v.path);
  });

  it.each([
    ['one piece', 'duckdb', ['SELECT 1'], [], ['--database', 'duckdb', '--', 'SELECT 1']],
    ['a number and a text', 'db', ['SELECT ', ' + ', ''], [42, "O'Brien"], ['--database', 'db', '--', 'SELECT ', '42', ' + ', '"O\'Brien"', '']],
    ['undefined as null', 'db', ['a', 'b'], [undefined], ['--database', 'db', '--', 'a', 'null', 'b']],
  ])('builds the arguments: %s', (_, db, strings, params, args) => {
    expect(sqlArguments(db, strings, params)).toEqual(args);
  });
});
