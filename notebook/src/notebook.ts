// The notebook and cell records that the whole web half passes around, with the
// completion functions that give a partial record the system's defaults.

/** A notebook: its cells in display order, a title, a theme code and a read-only flag. */
export interface Notebook {
  readonly cells: readonly Cell[];
  readonly title: string;
  readonly theme: string;
  readonly readOnly: boolean;
}

/** One cell: source text in one mode plus its display and run settings. */
export interface Cell {
  /** Positive and unique within a notebook, at most 2^53 − 1; ad-hoc cells carry −1. */
  readonly id: number;
  readonly value: string;
  /** A mode code of `cellModes`; any other text passes through unchanged. */
  readonly mode: string;
  /** The code editor stays visible beside the output. */
  readonly pinned: boolean;
  /** The cell runs but displays nothing. */
  readonly hidden: boolean;
  /** The name under which the cell exposes a value that its code does not name. */
  readonly output?: string;
  /** How an interpreter cell's output is read; present for interpreter modes only. */
  readonly format?: string;
  /** The database a SQL cell queries; present for mode "sql" only. */
  readonly database?: string;
  /** When a SQL or interpreter cell was last run again without an edit; never stored in the file. */
  readonly since?: Date;
}

/** What `normalizeNotebook` accepts: any of the four fields; others are dropped. */
export interface NotebookInit {
  readonly cells?: readonly CellInit[];
  readonly title?: string;
  readonly theme?: string;
  readonly readOnly?: boolean;
}

/** What `normalizeCell` accepts: any of the nine fields, `since` also as milliseconds or ISO text. */
export interface CellInit {
  readonly id?: number;
  readonly value?: string;
  readonly mode?: string;
  readonly pinned?: boolean;
  readonly hidden?: boolean;
  readonly output?: string;
  readonly format?: string;
  readonly database?: string;
  readonly since?: Date | number | string;
}

/** The eleven cell modes in the order of the cell's mode menu. */
export const cellModes = ['ts', 'md', 'html', 'sql', 'tex', 'dot', 'node', 'python', 'r', 'js', 'qvjs'] as const;

/** A mode code of the mode table. */
export type CellMode = (typeof cellModes)[number];

/** The display name the editor shows for each mode. */
export const cellModeNames: Readonly<Record<CellMode, string>> = {
  ts: 'TypeScript',
  md: 'Markdown',
  html: 'HTML',
  sql: 'SQL',
  tex: 'TeX',
  dot: 'DOT',
  node: 'Node.js',
  python: 'Python',
  r: 'R',
  js: 'JavaScript',
  qvjs: 'Quorvalent JavaScript',
};

/** The output formats of interpreter cells in the editor's three groups. */
export const outputFormatGroups = {
  text: ['text', 'json', 'csv', 'tsv', 'html', 'xml'],
  binary: ['arrow', 'parquet', 'buffer', 'blob'],
  image: ['gif', 'jpeg', 'png', 'svg', 'webp'],
} as const;

/** An output format of an interpreter cell. */
export type OutputFormat = (typeof outputFormatGroups)[keyof typeof outputFormatGroups][number];

/** The fifteen output formats, text formats first, then binary, then image. */
export const outputFormats: readonly OutputFormat[] = [
  ...outputFormatGroups.text,
  ...outputFormatGroups.binary,
  ...outputFormatGroups.image,
];

/** The theme codes that the application menu offers, in menu order. */
export const themeCodes = [
  'air',
  'coffee',
  'cotton',
  'deep-space',
  'glacier',
  'ink',
  'midnight',
  'near-midnight',
  'ocean-floor',
  'parchment',
  'slate',
  'stark',
  'sun-faded',
] as const;

/** True for the modes whose code editor is visible by default. */
export function isPinnedByDefault(mode: string): boolean {
  return pinnedModes.has(mode);
}

/** True for the modes that run through an interpreter on the user's machine. */
export function isInterpreterMode(mode: string): boolean {
  return mode === 'node' || mode === 'python' || mode === 'r';
}

/** True for exactly the fifteen output format codes (case-sensitive). */
export function isOutputFormat(format: string): format is OutputFormat {
  return outputFormatSet.has(format);
}

/** A complete notebook from a partial one; only absent fields take their defaults. */
export function normalizeNotebook(partial: NotebookInit): Notebook {
  return {
    cells: partial.cells === undefined ? [] : partial.cells.map(normalizeCell),
    title: partial.title === undefined ? 'Untitled' : partial.title,
    theme: partial.theme === undefined ? 'air' : partial.theme,
    readOnly: partial.readOnly === undefined ? false : partial.readOnly,
  };
}

/**
 * A complete cell from a partial one, with exactly the nine cell fields. The mode is
 * settled first; `format` and `database` are defaulted and then kept only for the modes
 * that use them. A `since` that names no valid time counts as absent, since an invalid
 * time cannot be handed on to the runtime.
 */
export function normalizeCell(partial: CellInit): Cell {
  const mode = partial.mode === undefined ? 'js' : partial.mode;
  const cell: { -readonly [K in keyof Cell]?: Cell[K] } = {};
  if (partial.id !== undefined) cell.id = partial.id;
  cell.value = partial.value === undefined ? '' : partial.value;
  cell.mode = mode;
  cell.pinned = partial.pinned === undefined ? isPinnedByDefault(mode) : partial.pinned;
  cell.hidden = partial.hidden === undefined ? false : partial.hidden;
  if (partial.output !== undefined) cell.output = partial.output;
  if (isInterpreterMode(mode)) cell.format = partial.format === undefined ? 'buffer' : partial.format;
  if (mode === 'sql') cell.database = partial.database === undefined ? 'var:db' : partial.database;
  const since = toTime(partial.since);
  if (since !== undefined) cell.since = since;
  // Only the id may be missing here, and only when the caller gave none.
  return cell as Cell;
}

const pinnedModes = new Set(['js', 'ts', 'sql', 'node', 'python', 'r', 'qvjs']);
const outputFormatSet = new Set<string>(outputFormats);

function toTime(since: Date | number | string | undefined): Date | undefined {
  if (since === undefined || since instanceof Date) return since;
  const time = new Date(typeof since === 'number' ? since : parseIsoDateTime(since));
  return Number.isNaN(time.getTime()) ? undefined : time;
}

// ECMAScript's date-time string format: a date (YYYY, YYYY-MM or YYYY-MM-DD, the year
// also as ±YYYYYY), optionally followed by THH:mm, THH:mm:ss or THH:mm:ss.sss and an
// offset Z or ±HH:mm. Date-only forms are UTC; date-time forms without offset are local.
// Parsed here rather than by `Date`, which also accepts engine-specific forms.
const isoDateTime =
  /^(\d{4}|[+-]\d{6})(?:-(\d{2})(?:-(\d{2}))?)?(?:T(\d{2}):(\d{2})(?::(\d{2})(?:\.(\d{3}))?)?(Z|[+-]\d{2}:\d{2})?)?$/;

/** Milliseconds since the epoch of an ISO date-time text, or NaN when it is in no such form. */
function parseIsoDateTime(text: string): number {
  const match = isoDateTime.exec(text);
  if (match === null) return NaN;
  const [, yearText, monthText, dayText, hourText, minuteText, secondText, msText, offset] = match;
  const year = Number(yearText);
  if (yearText === '-000000') return NaN;
  const month = monthText === undefined ? 1 : Number(monthText);
  const day = dayText === undefined ? 1 : Number(dayText);
  const hour = hourText === undefined ? 0 : Number(hourText);
  const minute = minuteText === undefined ? 0 : Number(minuteText);
  const second = secondText === undefined ? 0 : Number(secondText);
  const ms = msText === undefined ? 0 : Number(msText);
  if (month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month)) return NaN;
  // 24:00 is the midnight that ends the day; no later time of that hour exists.
  if (hour > 24 || minute > 59 || second > 59 || (hour === 24 && minute + second + ms > 0)) return NaN;
  let offsetMinutes = 0;
  if (offset !== undefined && offset !== 'Z') {
    const offsetHours = Number(offset.slice(1, 3));
    const offsetRest = Number(offset.slice(4, 6));
    if (offsetHours > 23 || offsetRest > 59) return NaN;
    offsetMinutes = (offset[0] === '-' ? -1 : 1) * (offsetHours * 60 + offsetRest);
  }
  const date = new Date(0);
  if (hourText !== undefined && offset === undefined) {
    date.setFullYear(year, month - 1, day);
    date.setHours(hour, minute, second, ms);
    return date.getTime();
  }
  date.setUTCFullYear(year, month - 1, day);
  date.setUTCHours(hour, minute, second, ms);
  return date.getTime() - offsetMinutes * 60_000;
}

function daysInMonth(year: number, month: number): number {
  if (month === 2) return (year % 4 === 0 && year % 100 !== 0) || year % 400 === 0 ? 29 : 28;
  return month === 4 || month === 6 || month === 9 || month === 11 ? 30 : 31;
}
