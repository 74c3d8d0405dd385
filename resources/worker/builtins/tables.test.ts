// The Arrow and Parquet readers, on files written by the libraries other tools use.
import { describe, expect, it } from 'vitest';
import { gzipSync } from 'node:zlib';
import * as arrow from 'apache-arrow';
import { parquetWriteBuffer } from 'hyparquet-writer';
import { arrowTable, parquetTable } from './tables.ts';

const big = 2n ** 60n;
const day = new Date(Date.UTC(2024, 0, 2));

function arrowBytes(format: 'file' | 'stream'): ArrayBuffer {
  const table = new arrow.Table({
    id: arrow.vectorFromArray([1n, big, null], new arrow.Int64()),
    name: arrow.vectorFromArray(['a', 'b', 'a'], new arrow.Dictionary(new arrow.Utf8(), new arrow.Int32())),
    score: arrow.vectorFromArray([1.5, Number.NaN, null], new arrow.Float64()),
    day: arrow.vectorFromArray([day, null, day], new arrow.DateMillisecond()),
    at: arrow.vectorFromArray([day, day, null], new arrow.TimestampMillisecond()),
    tags: arrow.vectorFromArray([[1, 2], [], null], new arrow.List(new arrow.Field('item', new arrow.Int32(), true))),
    point: arrow.vectorFromArray([{ x: 1n, y: 'p' }, null, { x: 3n, y: 'q' }], new arrow.Struct([new arrow.Field('x', new arrow.Int64()), new arrow.Field('y', new arrow.Utf8())])),
  });
  const bytes = arrow.tableToIPC(table, format);
  return bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.byteLength) as ArrayBuffer;
}

describe('arrowTable', () => {
  it.each(['file', 'stream'] as const)('reads an IPC %s into plain rows with the columns and their types', async (format) => {
    const table = await arrowTable(arrowBytes(format), 'data.arrow');
    expect(table.columns).toEqual(['id', 'name', 'score', 'day', 'at', 'tags', 'point']);
    expect(table.schema.map((c) => c.type)).toEqual(['Int64', 'Dictionary<Int32, Utf8>', 'Float64', 'Date64<MILLISECOND>', 'Timestamp<MILLISECOND>', 'List<Int32>', 'Struct<{x:Int64, y:Utf8}>']);
    expect([...table]).toEqual([
      { id: 1, name: 'a', score: 1.5, day, at: day, tags: [1, 2], point: { x: 1, y: 'p' } },
      { id: big, name: 'b', score: Number.NaN, day: null, at: day, tags: [], point: null },
      { id: null, name: 'a', score: null, day, at: null, tags: null, point: { x: 3, y: 'q' } },
    ]);
    // Plain objects, so that printing, JSON and structured clones see the values.
    expect(Object.getPrototypeOf(table[0])).toBe(Object.prototype);
  });

  it.each([
    ['empty output', new Uint8Array(0), 'Not an Arrow file: out.bin'],
    ['text', new TextEncoder().encode('a,b\n1,2\n'), 'Not an Arrow file: out.bin'],
    ['a cut file', new Uint8Array(arrowBytes('file')).slice(0, 200), /^Invalid Arrow file: out\.bin: /],
  ])('fails on %s with a message naming the file', async (_name, bytes, message) => {
    await expect(arrowTable(bytes.buffer as ArrayBuffer, 'out.bin')).rejects.toThrow(message);
  });
});

describe('parquetTable', () => {
  const columns = [
    { name: 'name', data: ['A', 'B', null], type: 'STRING' },
    { name: 'n', data: [1n, big, 3n], type: 'INT64' },
    { name: 'x', data: [1.5, 2, null], type: 'DOUBLE' },
    { name: 't', data: [day, null, day], type: 'TIMESTAMP' },
  ] as const;

  it.each(['SNAPPY', 'GZIP', 'UNCOMPRESSED'] as const)('reads a %s file into plain rows with the columns and their types', async (codec) => {
    // Node's zlib writes the GZIP pages, so that the reader's own decompressor is what reads them.
    const compressors = codec === 'GZIP' ? { GZIP: (input: Uint8Array) => new Uint8Array(gzipSync(input)) } : undefined;
    const buffer = parquetWriteBuffer({ columnData: columns.map((c) => ({ ...c, data: [...c.data] })), codec, compressors });
    const table = await parquetTable(buffer, 'data.parquet');
    expect(table.columns).toEqual(['name', 'n', 'x', 't']);
    expect(table.schema.map((c) => c.type)).toEqual(['UTF8', 'INT64', 'DOUBLE', 'TIMESTAMP_MILLIS']);
    expect([...table]).toEqual([
      { name: 'A', n: 1, x: 1.5, t: day },
      { name: 'B', n: big, x: 2, t: null },
      { name: null, n: 3, x: null, t: day },
    ]);
  });

  it('fails on bytes that are not Parquet with a message naming the file', async () => {
    await expect(parquetTable(new TextEncoder().encode('a,b\n1,2\n').buffer as ArrayBuffer, 'out.parquet')).rejects.toThrow(/^Invalid Parquet file: out\.parquet: /);
  });
});

