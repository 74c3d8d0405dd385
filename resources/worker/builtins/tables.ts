// Arrow IPC and Parquet files as tables: rows as plain objects keyed by column name,
// with the column names and types beside them, the shape the CSV and SQL readers give,
// so `Inputs.table` and cells take them alike. Integers that fit a double become
// numbers and only larger ones stay BigInts, as in SQL results; dates and times become
// Dates. A cell whose value is such a table shows it as one. Both readers are chunks
// of their own, loaded when a file is first read.
import type { DataType, Field, Vector } from 'apache-arrow';
import type { SchemaTree } from 'hyparquet';
import type { Column } from './database-client.ts';

/** Rows with the table's column names and their types. */
export type Table = Record<string, unknown>[] & { columns: string[]; schema: Column[] };

/** Reads an Arrow IPC file or stream. */
export async function arrowTable(buffer: ArrayBuffer, name: string): Promise<Table> {
  const bytes = new Uint8Array(buffer);
  // Empty or foreign bytes read as a table without columns: tell them apart first.
  if (!startsWith(bytes, arrowFileMagic) && !startsWith(bytes, arrowStreamMarker)) throw new Error(`Not an Arrow file: ${name}`);
  const arrow = await import('apache-arrow');
  let table;
  try {
    table = arrow.tableFromIPC(bytes);
  } catch (error) {
    throw new Error(`Invalid Arrow file: ${name}: ${(error as Error).message}`);
  }
  const fields = table.schema.fields;
  const columns = fields.map((field, i) => ({ field, vector: table.getChildAt(i) as Vector | null }));
  const rows = Array.from({ length: table.numRows }, (_, row) => {
    const object: Record<string, unknown> = {};
    for (const { field, vector } of columns) object[field.name] = arrowValue(arrow.DataType, vector?.get(row), field.type);
    return object;
  });
  return withColumns(rows, fields.map((field) => ({ name: field.name, type: String(field.type) })));
}

/** Reads a Parquet file, whatever compression its pages use. */
export async function parquetTable(buffer: ArrayBuffer, name: string): Promise<Table> {
  const [{ parquetMetadata, parquetReadObjects, parquetSchema }, { compressors }] = await Promise.all([import('hyparquet'), import('hyparquet-compressors')]);
  let schema: SchemaTree;
  let objects: Record<string, unknown>[];
  try {
    const metadata = parquetMetadata(buffer);
    schema = parquetSchema(metadata);
    objects = await parquetReadObjects({ file: buffer, metadata, compressors });
  } catch (error) {
    throw new Error(`Invalid Parquet file: ${name}: ${(error as Error).message}`);
  }
  const types = schema.children.map(({ element }) => ({
    name: element.name,
    type: String(element.logical_type?.type ?? element.converted_type ?? element.type ?? (element.num_children ? 'GROUP' : '')),
  }));
  const rows = objects.map((object) => {
    const row: Record<string, unknown> = {};
    for (const { name: column } of types) row[column] = plainValue(object[column]);
    return row;
  });
  return withColumns(rows, types);
}

const arrowFileMagic = [0x41, 0x52, 0x52, 0x4f, 0x57, 0x31]; // "ARROW1"
const arrowStreamMarker = [0xff, 0xff, 0xff, 0xff]; // the continuation marker before each message

function startsWith(bytes: Uint8Array, prefix: readonly number[]): boolean {
  return bytes.length >= prefix.length && prefix.every((b, i) => bytes[i] === b);
}

// Marks the tables these readers made, which a cell's output shows as a table.
const tableMark = Symbol('table');

/** Whether a value is a table an Arrow or Parquet reader made. */
export function isTable(value: unknown): value is Table {
  return Array.isArray(value) && Object.hasOwn(value, tableMark);
}

function withColumns(rows: Record<string, unknown>[], schema: Column[]): Table {
  const table = rows as Table;
  table.columns = schema.map((c) => c.name);
  table.schema = schema;
  Object.defineProperty(table, tableMark, { value: true });
  return table;
}

// Arrow gives dates and timestamps as milliseconds, nested values as its own vectors
// and rows, and dictionary-encoded values as the values themselves.
function arrowValue(types: typeof DataType, value: unknown, type: DataType): unknown {
  if (value === null || value === undefined) return null;
  if (types.isDate(type) || types.isTimestamp(type)) return new Date(Number(value));
  if (types.isDictionary(type)) return arrowValue(types, value, type.dictionary);
  if (types.isList(type) || types.isFixedSizeList(type)) {
    const child = (type.children[0] as Field).type;
    return [...(value as Iterable<unknown>)].map((v) => arrowValue(types, v, child));
  }
  if (types.isStruct(type)) {
    const record = value as Record<string, unknown>;
    return Object.fromEntries(type.children.map((f: Field) => [f.name, arrowValue(types, record[f.name], f.type)]));
  }
  if (types.isMap(type)) return Object.fromEntries([...(value as Iterable<[unknown, unknown]>)].map(([k, v]) => [String(k), plainValue(v)]));
  return plainValue(value);
}

function plainValue(value: unknown): unknown {
  if (typeof value === 'bigint') return value >= BigInt(Number.MIN_SAFE_INTEGER) && value <= BigInt(Number.MAX_SAFE_INTEGER) ? Number(value) : value;
  if (Array.isArray(value)) return value.map(plainValue);
  if (value && typeof value === 'object' && Object.getPrototypeOf(value) === Object.prototype) {
    return Object.fromEntries(Object.entries(value).map(([k, v]) => [k, plainValue(v)]));
  }
  return value;
}
