// Where an interpreter cell's output and a SQL cell's result are cached inside the
// notebook's folder. The editor's host writes there (through the native commands) and
// the runtime page reads there, so both compute the very same path from the same inputs.

/** The folder, relative to the notebook's folder, that holds every cached result. */
export const cacheFolder = '.quorvalent/cache/';

const extensions: Readonly<Record<string, string>> = {
  html: '.txt', text: '.txt',
  jpeg: '.jpg',
  json: '.json', arrow: '.arrow', parquet: '.parquet', csv: '.csv', tsv: '.tsv',
  png: '.png', gif: '.gif', webp: '.webp',
};

/** The file extension of an interpreter output format; ".bin" for every other format. */
export function cacheExtension(format: string | undefined): string {
  return format !== undefined && Object.hasOwn(extensions, format) ? extensions[format] : '.bin';
}

/**
 * The 16-character name of a text: its UTF-8 SHA-256 digest read as one unsigned
 * integer (first byte most significant), in base 36, padded to 16 and cut to 16.
 */
export async function cacheHash(text: string): Promise<string> {
  const digest = new Uint8Array(await crypto.subtle.digest('SHA-256', new TextEncoder().encode(text)));
  let n = 0n;
  for (const byte of digest) n = (n << 8n) | BigInt(byte);
  return n.toString(36).padStart(16, '0').slice(0, 16);
}

/** The cache path of an interpreter cell's output, relative to the notebook's folder. */
export async function cachePath(mode: string, format: string | undefined, source: string): Promise<string> {
  return `${cacheFolder}${mode}-${await cacheHash(source)}${cacheExtension(format)}`;
}

/**
 * The path of the result that the SQL companion writes for one query, given the
 * arguments the editor hands it after its folder ("--database", the database, "--",
 * then the SQL pieces with the JSON text of each parameter between them).
 */
export async function sqlResultPath(args: readonly string[]): Promise<string> {
  return `${cacheFolder}sql-${await cacheHash(args.join('\0'))}.json`;
}

/** The companion's arguments for a query: the same list the editor's `query` adapter sends. */
export function sqlArguments(database: string, strings: readonly string[], params: readonly unknown[] = []): string[] {
  const args = ['--database', database, '--', strings[0] ?? ''];
  for (let i = 1; i < strings.length; i++) args.push(JSON.stringify(params[i - 1]) ?? 'null', strings[i]);
  return args;
}
