// Files of the notebook's folder: `FileAttachment`, the result files of interpreter
// cells, and the readers both offer. Everything is fetched with "no-store": the
// resource server sends no caching headers, and a re-run must see the new file.
import { autoType, csvParse, csvParseRows, tsvParse, tsvParseRows } from 'd3-dsv';
import { arrowTable, parquetTable, type Table } from './tables.ts';

/** How a file's text is split into rows. */
export interface TableOptions {
  /** Convert numbers, dates and booleans (d3-dsv's autoType); true or "auto". */
  typed?: boolean | 'auto';
  /** Rows as arrays, with no header row. */
  array?: boolean;
}

/** A file that a cell reads: fetched when a reader first asks for it. */
export class AttachedFile {
  private content?: Promise<Blob>;

  constructor(
    /** The name the cell gave, or the file's path. */
    readonly name: string,
    private readonly href: string,
    /** The type to read the bytes as, when the server's type cannot tell (".bin" files). */
    readonly mimeType?: string,
    content?: Blob,
  ) {
    if (content) this.content = Promise.resolve(content);
  }

  async url(): Promise<string> {
    return this.href;
  }

  blob(): Promise<Blob> {
    this.content ??= fetchFile(this.href, this.name).then((r) => r.blob());
    return this.content.then((blob) => (this.mimeType && blob.type !== this.mimeType ? new Blob([blob], { type: this.mimeType }) : blob));
  }

  async arrayBuffer(): Promise<ArrayBuffer> {
    return (await this.blob()).arrayBuffer();
  }

  async text(): Promise<string> {
    return (await this.blob()).text();
  }

  async json(): Promise<unknown> {
    return JSON.parse(await this.text());
  }

  async csv(options: TableOptions = {}): Promise<unknown[]> {
    return table(await this.text(), options, csvParse, csvParseRows);
  }

  async tsv(options: TableOptions = {}): Promise<unknown[]> {
    return table(await this.text(), options, tsvParse, tsvParseRows);
  }

  /** An image element that has loaded the file. */
  async image(properties: Partial<HTMLImageElement> = {}): Promise<HTMLImageElement> {
    const url = URL.createObjectURL(await this.blob());
    const image = new Image();
    Object.assign(image, properties);
    image.src = url;
    try {
      await image.decode();
    } catch {
      URL.revokeObjectURL(url);
      throw new Error(`Unable to load image: ${this.name}`);
    }
    return image;
  }

  /** The file parsed as XML (SVG files as SVG documents). */
  async xml(mimeType: DOMParserSupportedType = this.mimeType === 'image/svg+xml' ? 'image/svg+xml' : 'application/xml'): Promise<Document> {
    const document = new DOMParser().parseFromString(await this.text(), mimeType);
    const error = document.querySelector('parsererror');
    if (error) throw new SyntaxError(`Invalid XML: ${this.name}: ${error.textContent?.trim() ?? ''}`);
    return document;
  }

  /** The file read as an Arrow IPC file or stream: rows with `columns` and `schema`. */
  async arrow(): Promise<Table> {
    return arrowTable(await this.arrayBuffer(), this.name);
  }

  /** The file read as Parquet: rows with `columns` and `schema`. */
  async parquet(): Promise<Table> {
    return parquetTable(await this.arrayBuffer(), this.name);
  }
}

/** The attached files of the notebook, by name (the desktop attaches none). */
export const attachedFiles = new Map<string, Blob>();

/** The cell builtin `FileAttachment`: a file of the notebook's folder, by relative name or address. */
export function FileAttachment(name: string): AttachedFile {
  if (typeof name !== 'string' || !name) throw new TypeError('FileAttachment needs a file name');
  const attached = attachedFiles.get(name);
  return new AttachedFile(name, new URL(name, document.baseURI).href, undefined, attached);
}

/** A cached result under the notebook's folder, with its modification time; none when absent or older than `since`. */
export async function fetchCached(href: string, since: unknown): Promise<{ blob: Blob; date: Date | null } | null> {
  const response = await fetch(href, { cache: 'no-store' });
  if (!response.ok) return null;
  const modified = response.headers.get('Last-Modified');
  const date = modified ? new Date(modified) : null;
  const valid = date && !Number.isNaN(date.getTime()) ? date : null;
  if (since !== undefined && since !== null && !isFresh(valid, since)) return null;
  return { blob: await response.blob(), date: valid };
}

/** Fetches a file of the notebook's folder, failing with a message that names it. */
export async function fetchFile(href: string, name: string): Promise<Response> {
  const response = await fetch(href, { cache: 'no-store' });
  if (!response.ok) throw new Error(response.status === 404 ? `File not found: ${name}` : `Unable to load ${name}: ${response.status} ${response.statusText}`);
  return response;
}

// Last-Modified has whole seconds only: a result written in the same second as
// `since` counts as fresh, or it would be run again on every reload.
function isFresh(date: Date | null, since: unknown): boolean {
  const threshold = new Date(since as string | number | Date).getTime();
  if (Number.isNaN(threshold)) return false;
  return date !== null && date.getTime() >= Math.floor(threshold / 1000) * 1000;
}

function table(
  text: string,
  { typed, array }: TableOptions,
  parse: (text: string, row?: (row: Record<string, string>) => unknown) => unknown[],
  parseRows: (text: string, row?: (row: string[]) => unknown) => unknown[],
): unknown[] {
  const convert = typed === true || typed === 'auto';
  if (array) return convert ? parseRows(text, (row) => autoType(row)) : parseRows(text);
  return convert ? parse(text, (row) => autoType(row)) : parse(text);
}
