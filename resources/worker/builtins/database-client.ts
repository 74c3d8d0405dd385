// `DatabaseClient`: SQL cells. A query goes to the editor page as a "query" message;
// the editor runs the companion program, which leaves the result in the notebook's
// cache folder under a name made from the query's arguments, where this page reads it.
// A cell's query (one with an `id`) first looks for that result, unless it is older
// than `since`, so that opening a notebook shows the last results without re-running.
import { sqlArguments, sqlResultPath } from '@quorvalent/notebook/cache-path';
import { fetchCached, fetchFile } from './files.ts';
import { underRoot, type BuiltinContext } from './context.ts';

/** The options the transpiler writes into a SQL cell's client. */
export interface DatabaseOptions {
  id?: number;
  since?: string;
}

/** A column of a result, as the companion describes it. */
export interface Column {
  name: string;
  type: string;
}

/** Rows as objects keyed by column name, with the result's columns and change count. */
export type Rows = Record<string, unknown>[] & { columns: string[]; schema: Column[]; changes: number };

/** Makes the cell builtin `DatabaseClient`. */
export function createDatabaseClient(context: BuiltinContext) {
  return function DatabaseClient(name: string, options: DatabaseOptions = {}) {
    const database = String(name);
    return {
      name: database,
      /** Runs a query written as a tagged template; interpolated values are bound as parameters. */
      async sql(strings: TemplateStringsArray | readonly string[], ...params: unknown[]): Promise<Rows> {
        const pieces = [...((strings as TemplateStringsArray).raw ?? strings)];
        const path = await sqlResultPath(sqlArguments(database, pieces, params));
        const href = underRoot(path);
        const { id, since } = options;
        if (typeof id === 'number') {
          const cached = await fetchCached(href, since);
          if (cached) {
            if (cached.date) context.cacheDate(id, cached.date);
            return toRows(JSON.parse(await cached.blob.text()));
          }
        }
        await context.request('query', { database, strings: pieces, params });
        return toRows(await (await fetchFile(href, path)).json());
      },
    };
  };
}

/** The companion's result ({columns, rows as arrays, changes}) as rows of objects. */
export function toRows(result: unknown): Rows {
  const { columns = [], rows = [], changes = 0 } = (result ?? {}) as { columns?: Column[]; rows?: unknown[][]; changes?: number };
  const names = columns.map((c) => c.name);
  const integers = columns.map((c) => /INT/i.test(c.type));
  const out = rows.map((row) => {
    const object: Record<string, unknown> = {};
    names.forEach((name, i) => (object[name] = decode(row[i], integers[i])));
    return object;
  }) as Rows;
  out.columns = names;
  out.schema = columns;
  out.changes = changes;
  return out;
}

// Integers beyond the doubles' exact range arrive as their decimal digits.
function decode(value: unknown, integer: boolean): unknown {
  if (integer && typeof value === 'string' && /^-?\d+$/.test(value)) return BigInt(value);
  if (value && typeof value === 'object' && typeof (value as { base64?: unknown }).base64 === 'string') {
    return Uint8Array.from(atob((value as { base64: string }).base64), (c) => c.charCodeAt(0));
  }
  return value;
}
