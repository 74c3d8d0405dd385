// Interpreter and SQL cells: cached results under the notebook folder, the "interpret"
// and "query" requests to the editor, and the readers of their result files.
import { describe, expect, it } from 'vitest';
import { join } from 'node:path';
import { cachePath, sqlArguments, sqlResultPath } from '@quorvalent/notebook/cache-path';
import { tableFromArrays, tableToIPC } from 'apache-arrow';
import { parquetWriteBuffer } from 'hyparquet-writer';
import { writeWithTime, type Driver, type Harness, type Recorded } from './testing/harness.ts';
import { useHarness } from './testing/hooks.ts';
import { expression, insert, named } from './testing/cells.ts';

let harness: Harness;
let d: Driver;
useHarness((h, driver) => {
  harness = h;
  d = driver;
});

const readers: Record<string, string> = { json: '.json()', csv: '.csv({typed: true})', text: '.text()', svg: '.image()', arrow: '.arrow()', parquet: '.parquet()' };
const svg = '<svg xmlns="http://www.w3.org/2000/svg" width="12" height="8"><rect width="12" height="8" fill="red"/></svg>';
const hourAgo = new Date(Math.floor(Date.now() / 1000) * 1000 - 3600_000);

function interpreterCell(id: number, source: string, format: string, since?: Date) {
  const options = [`id: ${id}`, `format: ${JSON.stringify(format)}`, ...(since ? [`since: ${JSON.stringify(since.toISOString())}`] : [])].join(', ');
  return insert(id, expression(`Interpreter("python", {${options}}).run(\`${source}\`).then((file) => file${readers[format]})`, ['Interpreter']), null, 'python');
}

const ofType = (messages: Recorded[], type: string) => messages.filter((m) => m.type === type);

describe('interpreter cells', () => {
  it.each([
    { name: 'json from the cache', format: 'json', content: '{"a": [1, 2]}', shows: '{a: Array(2) [1, 2]}' },
    { name: 'typed csv from the cache', format: 'csv', content: 'x,y\n1,one\n2.5,two\n', shows: 'Array(2) [{x: 1, y: "one"}, {x: 2.5, y: "two"}]' },
    { name: 'text from the cache', format: 'text', content: 'hello\n', shows: 'hello\n' },
  ])('$name: no interpret, a cacheDate of the file time, the value read by format', async ({ format, content, shows }) => {
    const source = `print(${JSON.stringify(format)})`;
    await writeWithTime(join(harness.folder, await cachePath('python', format, source)), content, hourAgo);
    await d.start([interpreterCell(3, source, format)]);
    await d.until(3, shows);
    const messages = await d.messages();
    expect(ofType(messages, 'interpret')).toEqual([]);
    expect(ofType(messages, 'cacheDate')).toEqual([{ type: 'cacheDate', id: 3, date: { date: hourAgo.toISOString() } }]);
  });

  it.each([
    { format: 'arrow', bytes: () => tableToIPC(tableFromArrays({ city: ['Oslo', 'Lima'], people: BigInt64Array.from([709_000n, 2n ** 60n]) }), 'file') },
    { format: 'parquet', bytes: () => new Uint8Array(parquetWriteBuffer({ columnData: [{ name: 'city', data: ['Oslo', 'Lima'], type: 'STRING' }, { name: 'people', data: [709_000n, 2n ** 60n], type: 'INT64' }] })) },
  ])('shows the $format output as a table whose rows later cells read', async ({ format, bytes }) => {
    const source = `write_${format}()`;
    await writeWithTime(join(harness.folder, await cachePath('python', format, source)), bytes(), hourAgo);
    const cell = interpreterCell(4, source, format);
    await d.start([
      { ...cell, output: 'towns' },
      insert(6, expression('towns.map((t) => `${t.city}:${typeof t.people}`).join(" ") + " " + towns.columns', ['towns'])),
      insert(7, expression('Inputs.table(towns, {rows: 1})', ['Inputs', 'towns'])),
    ]);
    await d.until(6, 'Oslo:number Lima:bigint city,people');
    const table = d.frame.locator('.qv-output[data-id="4"] .qv-table');
    expect(await table.locator('th').allInnerTexts()).toEqual(['city', 'people']);
    expect(await table.locator('tbody tr').evaluateAll((rows) => rows.map((r) => [...r.children].map((c) => c.textContent)))).toEqual([['Oslo', '709000'], ['Lima', String(2n ** 60n)]]);
    await d.until(7, /2 rows \(first 1 shown\)$/);
  });

  it('says that an output read as JSON is not JSON and how to show it as text', async () => {
    const source = 'print("hello")';
    await writeWithTime(join(harness.folder, await cachePath('python', 'json', source)), 'hello\n', hourAgo);
    await d.start([interpreterCell(10, source, 'json')]);
    const shown = await d.until(10, /not JSON/, { rejected: true });
    expect(shown).toMatch(/^SyntaxError: The output is not JSON \(.+\); set the cell's format to text to show it as text$/s);
  });

  it('builds an SVG image from a .bin file served without its type', async () => {
    const source = 'draw()';
    const path = await cachePath('python', 'svg', source);
    expect(path.endsWith('.bin')).toBe(true);
    await writeWithTime(join(harness.folder, path), svg, hourAgo);
    await d.start([interpreterCell(5, source, 'svg')]);
    await d.page.waitForFunction(() => (window as unknown as { workerState: Record<number, number> }).workerState[5] === 1);
    const size = await d.frame.locator('.qv-output[data-id="5"] img').evaluate((img: HTMLImageElement) => [img.naturalWidth, img.naturalHeight]);
    expect(size).toEqual([12, 8]);
  });

  it.each([
    { name: 'without a cached output', cached: null, since: undefined },
    { name: 'with `since` newer than the cached output', cached: hourAgo, since: new Date() },
  ])('asks the editor to run it $name, then reads the new output', async ({ cached, since }) => {
    const source = `run(${since ? 'since' : 'missing'})`;
    const file = join(harness.folder, await cachePath('python', 'json', source));
    if (cached) await writeWithTime(file, '"stale"', cached);
    await d.start([interpreterCell(7, source, 'json', since)]);
    const request = await d.waitForMessage((m) => m.type === 'interpret');
    expect(request).toEqual({ type: 'interpret', id: request.id, cellId: 7 });
    expect(await d.state(7)).toBe(0);
    await writeWithTime(file, '"fresh"');
    await d.send({ type: 'interpret', id: request.id, success: true });
    await d.until(7, 'fresh');
    expect(ofType(await d.messages(), 'cacheDate')).toEqual([]);
  });

  it('uses a cached output written after `since` without running again', async () => {
    const source = 'run(fresh)';
    const since = new Date(Date.now() - 60_000);
    await writeWithTime(join(harness.folder, await cachePath('python', 'json', source)), '"kept"', new Date());
    await d.start([interpreterCell(8, source, 'json', since)]);
    await d.until(8, 'kept');
    expect(ofType(await d.messages(), 'interpret')).toEqual([]);
  });

  it('shows the editor’s error answer as the cell’s error', async () => {
    await d.start([interpreterCell(9, 'run(error)', 'json')]);
    const request = await d.waitForMessage((m) => m.type === 'interpret');
    await d.send({ type: 'interpret', id: request.id, error: 'Interpreter not found' });
    await d.until(9, 'Interpreter not found', { rejected: true });
    // An answer to a request that is no longer waiting changes nothing.
    await d.send({ type: 'interpret', id: request.id, success: true });
    await d.send({ type: 'interpret', id: 9999, success: true });
    await d.until(9, 'Interpreter not found', { rejected: true });
  });
});

describe('SQL cells', () => {
  const sqlCell = (id: number, since?: Date) => insert(id, {
    body: `(DatabaseClient,n,Inputs) => {\nreturn (\nDatabaseClient("duckdb", {id: ${id}${since ? `, since: ${JSON.stringify(since.toISOString())}` : ''}}).sql\`SELECT \${n} AS n, big\`.then(Inputs.table)\n)\n}`,
    inputs: ['DatabaseClient', 'n', 'Inputs'], outputs: [], output: 'viewof$rows', autodisplay: true, autoview: true,
  }, null, 'sql');
  const cells = (since?: Date) => [
    insert(1, expression('42', [], 'n')),
    sqlCell(2, since),
    insert(3, named('kinds', 'rows.map((r) => typeof r.n + " " + typeof r.big).join()', ['rows'])),
  ];
  const result = '{"columns":[{"name":"n","type":"INTEGER"},{"name":"big","type":"INTEGER"}],"rows":[[42,"9007199254740993"]],"changes":0}';

  it('sends the query, reads the companion’s result file and shows it as a table view', async () => {
    const path = await sqlResultPath(sqlArguments('duckdb', ['SELECT ', ' AS n, big'], [42]));
    await d.start(cells());
    const request = await d.waitForMessage((m) => m.type === 'query');
    expect(request).toEqual({ type: 'query', id: request.id, database: 'duckdb', strings: ['SELECT ', ' AS n, big'], params: [42] });
    await writeWithTime(join(harness.folder, path), result, hourAgo);
    await d.send({ type: 'query', id: request.id, success: true });
    await d.until(3, 'number bigint');
    expect(await d.text(2)).toContain('9007199254740993');
    expect(await d.text(2)).toContain('1 row');
  });

  it('shows a cached result without a query, with its cache date, unless `since` is newer', async () => {
    await d.start(cells());
    await d.until(3, 'number bigint');
    let messages = await d.messages();
    expect(ofType(messages, 'query')).toEqual([]);
    expect(ofType(messages, 'cacheDate')).toEqual([{ type: 'cacheDate', id: 2, date: { date: hourAgo.toISOString() } }]);

    await d.start(cells(new Date()));
    const request = await d.waitForMessage((m) => m.type === 'query');
    await d.send({ type: 'query', id: request.id, error: 'no such table: t' });
    await d.until(2, 'no such table: t', { rejected: true });
    await d.until(3, 'no such table: t', { rejected: true });
    messages = await d.messages();
    expect(ofType(messages, 'cacheDate')).toEqual([]);
  });
});
