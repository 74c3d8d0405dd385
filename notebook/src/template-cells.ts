// Markdown, HTML, TeX, DOT and SQL cells become tagged template literals whose
// substitutions read other cells' values; Node.js, Python and R cells become calls of the
// runtime page's interpreter client with the source as an exact literal text. Either way
// the cell is one JavaScript expression, which the cell transpiler then wraps.
import * as acorn from 'acorn';
import { AcornParser } from './acorn-internals.ts';
import { isInterpreterMode, type Cell } from './notebook.ts';
import { SourceEdits } from './source-edits.ts';

/** The JavaScript expression of a template or interpreter cell; the empty text for an empty value. */
export function transpileTemplate(cell: Cell): string {
  return templateEdits(cell)?.toString() ?? '';
}

/**
 * The edits that turn the cell's value into its expression, or undefined for an empty
 * value; the cell transpiler maps error positions in the expression back through them.
 */
export function templateEdits(cell: Cell): SourceEdits | undefined {
  const value = cell.value;
  if (value === '') return undefined;
  const edits = new SourceEdits(value);
  const { tag, suffix } = tagAndSuffix(cell);
  if (isInterpreterMode(cell.mode)) escapeLiteral(edits);
  else escapeTemplate(edits, cell.mode === 'md');
  return edits.insertLeft(0, tag + '`').insertRight(value.length, '`' + suffix);
}

// The whole value is literal: the template's cooked value is exactly the value. A CR is
// written as an escape because a template literal reads every line break as LF, and the
// interpreter must receive the very text the editor holds. A run of characters that all
// need an escape is one edit, so that source full of backslashes costs about what plain
// text does.
function escapeLiteral(edits: SourceEdits): void {
  const value = edits.input;
  const needsEscape = (i: number) => {
    const c = value[i];
    return c === '`' || c === '\\' || c === '\r' || (c === '{' && value[i - 1] === '$');
  };
  for (let start = 0; start < value.length; start++) {
    if (!needsEscape(start)) continue;
    let escaped = '';
    let end = start;
    for (; end < value.length && needsEscape(end); end++) escaped += value[end] === '\r' ? '\\r' : '\\' + value[end];
    edits.replaceRight(start, end, escaped);
    start = end;
  }
}

// The value is the inside of a template literal: a backslash escapes the next character
// and "${" opens a substitution of one expression up to its "}". A backtick of the text
// gets a backslash unless one already escapes it, so no text can close the template early.
function escapeTemplate(edits: SourceEdits, markdown: boolean): void {
  const value = edits.input;
  let pieceStart = 0;
  let i = 0;
  const endPiece = (end: number) => {
    if (markdown) escapeMarkdownPiece(edits, pieceStart, end);
  };
  while (i < value.length) {
    const c = value[i];
    if (c === '\\') {
      // In Markdown every backslash is doubled below, so an escaped backtick needs its own.
      if (markdown && value[i + 1] === '`') edits.insertRight(i + 1, '\\');
      i += 2;
    } else if (c === '`') {
      edits.insertRight(i, '\\');
      i++;
    } else if (c === '$' && value[i + 1] === '{') {
      endPiece(i);
      i = substitutionEnd(value, i + 2);
      pieceStart = i;
    } else {
      i++;
    }
  }
  endPiece(value.length);
  if (!markdown) {
    let run = 0;
    while (run < value.length && value[value.length - 1 - run] === '\\') run++;
    if (run % 2 === 1) edits.replaceRight(value.length - 1, value.length, "${'\\\\'}");
  }
}

// Markdown keeps the text as typed: every backslash gets a second one, except those that
// keep "\${" and "$\{" as escapes of a literal "${". The first flag means "right after a
// dollar", the second "after an odd run of backslashes".
function escapeMarkdownPiece(edits: SourceEdits, start: number, end: number): void {
  const value = edits.input;
  let afterDollar = false;
  let oddBackslash = false;
  for (let i = start; i < end; i++) {
    const c = value[i];
    if (c === '$') {
      afterDollar = true;
      oddBackslash = false;
    } else if (c === '\\') {
      oddBackslash = !oddBackslash;
      const keep = (afterDollar && value[i + 1] === '{') || (oddBackslash && value.startsWith('${', i + 1));
      if (!keep) edits.insertRight(i, '\\');
      // Only a backslash right after the dollar keeps "$\{": in "$\\{" the second one is text.
      afterDollar = false;
    } else {
      afterDollar = false;
      oddBackslash = false;
    }
  }
}

// The offset after the "}" that closes the substitution whose expression starts at
// `start`; the parser's SyntaxError when it holds no single expression.
function substitutionEnd(value: string, start: number): number {
  const parser = new AcornParser({ ecmaVersion: 'latest', sourceType: 'module' }, value, start);
  parser.nextToken();
  parser.parseExpression();
  if (parser.type !== acorn.tokTypes.braceR) parser.unexpected();
  return parser.end;
}

function tagAndSuffix(cell: Cell): { tag: string; suffix: string } {
  const { mode } = cell;
  const since = sinceText(cell.since);
  const table = cell.hidden ? '' : '.then(Inputs.table)';
  if (mode === 'tex') return { tag: 'tex.block', suffix: '' };
  if (mode === 'sql') {
    const database = cell.database ?? 'var:db';
    if (database.startsWith('var:')) {
      const name = database.slice('var:'.length);
      if (!isPlainName(name)) throw new SyntaxError(`Invalid database variable '${name}'`);
      return { tag: `${name}.sql`, suffix: table };
    }
    return { tag: `DatabaseClient(${JSON.stringify(database)}, {id: ${numberText(cell.id)}${since}}).sql`, suffix: table };
  }
  if (isInterpreterMode(mode)) {
    const format = cell.format === undefined ? '' : `, format: ${JSON.stringify(cell.format)}`;
    const reader = cell.format === undefined ? undefined : readers.get(cell.format);
    return {
      tag: `Interpreter(${JSON.stringify(mode)}, {id: ${numberText(cell.id)}${format}${since}}).run(`,
      suffix: reader === undefined ? ')' : `).then((file) => file${reader})`,
    };
  }
  if (!isPlainName(mode)) throw new SyntaxError(`Invalid cell mode '${mode}'`);
  return { tag: mode, suffix: '' };
}

// The id is a number in the record, but only a number may reach the code.
function numberText(id: number): string {
  return String(Number(id));
}

// ", since: …" for a valid time; an invalid one counts as absent.
function sinceText(since: Date | undefined): string {
  return since instanceof Date && !Number.isNaN(since.getTime()) ? `, since: ${JSON.stringify(since)}` : '';
}

const readers = new Map([
  ...['arrow', 'parquet', 'json', 'blob', 'text', 'xml'].map((format) => [format, `.${format}()`] as const),
  ['html', '.text().then((text) => html({raw: [text]}))'],
  ['buffer', '.arrayBuffer()'],
  ...['jpeg', 'png', 'gif', 'svg', 'webp'].map((format) => [format, '.image()'] as const),
  ...['csv', 'tsv'].map((format) => [format, `.${format}({typed: true})`] as const),
]);

// Words that cannot be a reference in the strict code of a cell.
const reservedWords = new Set(
  ('break case catch class const continue debugger default delete do else enum export extends false finally for ' +
    'function if import in instanceof new null return super switch this throw true try typeof var void while with ' +
    'yield let static implements interface package private protected public await').split(' '),
);

// A name that lands in generated code as a reference: an identifier, never a reserved word.
function isPlainName(name: string): boolean {
  return /^[\p{ID_Start}$_][\p{ID_Continue}$\u200c\u200d]*$/u.test(name) && !reservedWords.has(name);
}
