// The notebook file: one HTML document with a `notebook` element holding a `title` and
// one `script` element per cell. The writer's output is fixed byte for byte; the reader
// accepts any text, also files that other programs wrote.
import { parseHtml } from '#html-parse';
import type { HtmlTree } from './html-tree.ts';
import { isOutputFormat, normalizeNotebook } from './notebook.ts';
import type { CellInit, Notebook } from './notebook.ts';
import { isBlankText, splitLines, whiteSpaceClass } from './white-space.ts';

/** The document text of a notebook (LF line breaks only); never fails. */
export function serializeNotebook(notebook: Notebook): string {
  let text = `<!doctype html>\n<notebook theme="${escapeAttribute(notebook.theme)}"`;
  if (notebook.readOnly) text += ' readonly=""';
  text += `>\n  <title>${escapeText(notebook.title)}</title>`;
  for (const cell of notebook.cells) {
    text += `\n  <script id="${cell.id}" type="${modeTypes.get(cell.mode) ?? 'module'}"`;
    if (cell.pinned) text += ' pinned=""';
    if (cell.hidden) text += ' hidden=""';
    if (cell.database) text += ` database="${escapeAttribute(cell.database)}"`;
    if (cell.output) text += ` output="${escapeAttribute(cell.output)}"`;
    if (cell.format) text += ` format="${escapeAttribute(cell.format)}"`;
    text += `>${scriptBlock(cell.value)}</script>`;
  }
  return text + '\n</notebook>\n';
}

/** The notebook a document text holds; a text without a notebook gives an empty one. Never fails. */
export function deserializeNotebook(text: string): Notebook {
  return readNotebookFile(text).notebook;
}

/**
 * The notebook a document text holds, and whether the text has a `notebook` element at
 * all (a file that does not is some other HTML). One parse for both, since a big
 * notebook's parse is what an open waits for.
 */
export function readNotebookFile(text: string): { readonly notebook: Notebook; readonly holdsNotebook: boolean } {
  const tree = parseHtml(text);
  const { notebook, notebookDepth, title, scripts } = findElements(tree);
  return { notebook: notebookOf(tree, notebook, title, scripts), holdsNotebook: notebook !== undefined && notebookDepth < deepestNotebook };
}

/**
 * How deep a notebook element may lie (the document's own element at depth 1) and still be
 * read as one. Browsers stop nesting at 512 levels and put deeper elements beside each
 * other, so that a page would read the cells of a notebook below that as outside it. Such a
 * text is read as far as it goes and counts as some other HTML, which is never replaced unasked.
 */
const deepestNotebook = 500;

function notebookOf<N>(tree: HtmlTree<N>, notebook: N | undefined, title: N | undefined, scripts: N[]): Notebook {
  const attribute = (element: N, name: string) => tree.attribute(element, name);
  const ids = repairIds(scripts.map((script) => attribute(script, 'id')));
  const contents = scripts.map((script) => textContent(tree, script));
  // Our writer never leaves a "<!--" in a script: a file that holds one came from another
  // writer, which added only the format's own escapes, and is read by that rule alone.
  const unescape = contents.some((content) => content.includes('<!--')) ? formatUnescape : scriptUnescape;
  const cells = scripts.map((script, i): CellInit => {
    const format = attribute(script, 'format');
    return {
      id: ids[i],
      value: readScriptBlock(contents[i], unescape),
      mode: typeModes.get(attribute(script, 'type') ?? '') ?? 'js',
      pinned: attribute(script, 'pinned') !== undefined,
      hidden: attribute(script, 'hidden') !== undefined,
      output: attribute(script, 'output'),
      format: format !== undefined && isOutputFormat(format) ? format : undefined,
      database: attribute(script, 'database'),
    };
  });
  return normalizeNotebook({
    cells,
    title: title && textContent(tree, title),
    theme: notebook && attribute(notebook, 'theme'),
    readOnly: notebook !== undefined && attribute(notebook, 'readonly') !== undefined,
  });
}

const modeTypes = new Map([
  ['md', 'text/markdown'],
  ['html', 'text/html'],
  ['tex', 'application/x-tex'],
  ['sql', 'application/sql'],
  ['dot', 'text/vnd.graphviz'],
  ['node', 'application/vnd.node.javascript'],
  ['python', 'text/x-python'],
  ['r', 'text/x-r'],
  ['qvjs', 'application/vnd.quorvalent.javascript'],
  ['ts', 'text/x-typescript'],
]);

const typeModes = new Map([...modeTypes].map(([mode, type]) => [type, mode]));

function escapeAttribute(value: string): string {
  return value.replace(/[&\u00a0"<>]/g, (c) => entities[c]);
}

function escapeText(value: string): string {
  return value.replace(/[&\u00a0<>]/g, (c) => entities[c]);
}

const entities: Record<string, string> = { '&': '&amp;', '\u00a0': '&nbsp;', '"': '&quot;', '<': '&lt;', '>': '&gt;' };

// Inside a script element the HTML tokenizer ends the element at "</script" followed by
// white space, "/" or ">", and after "<!--" it enters an escaped state in which a later
// "<script" hides the next "</script>". A backslash after the "<" defuses both, and a
// "<" already followed by backslashes gains one more so the reader can undo exactly
// what the writer added. "</script" at the very end of a value is escaped too, since the
// file always continues with a line break there.
const escapable = `\\\\*(?:/script(?:${whiteSpaceClass}|[>/]|$)|!--)`;
const scriptEscape = new RegExp(`<(?=${escapable})`, 'gi');
const scriptUnescape = new RegExp(`<\\\\(?=${escapable})`, 'gi');
// The format's own escape: only before an end tag followed by white space or ">".
const formatUnescape = new RegExp(`<\\\\(?=\\\\*/script(?:${whiteSpaceClass}|>))`, 'gi');

function scriptBlock(value: string): string {
  const lines = splitLines(value.replace(scriptEscape, '<\\'));
  return '\n' + lines.map((line) => (isBlankText(line) ? '' : '    ' + line)).join('\n') + '\n  ';
}

function readScriptBlock(content: string, unescape: RegExp): string {
  const lines = splitLines(content.replace(unescape, '<'));
  if (isBlankText(lines[lines.length - 1])) lines.pop();
  if (lines.length > 0 && isBlankText(lines[0])) lines.shift();
  return lines.map((line) => (line.startsWith('    ') ? line.slice(4) : line)).join('\n');
}

function textContent<N>(tree: HtmlTree<N>, element: N): string {
  let text = '';
  const stack: N[] = Array.from(tree.childNodes(element)).reverse();
  while (stack.length > 0) {
    const node = stack.pop()!;
    const data = tree.textData(node);
    if (data !== null) text += data;
    else if (tree.localName(node) !== null) for (let children = tree.childNodes(node), i = children.length - 1; i >= 0; i--) stack.push(children[i]);
  }
  return text;
}

/** The first notebook and title elements and every script inside a notebook, in document order. */
function findElements<N>(tree: HtmlTree<N>) {
  let notebook: N | undefined;
  let notebookDepth = 0;
  let title: N | undefined;
  const scripts: N[] = [];
  // An explicit stack, so that deeply nested input cannot exhaust the call stack.
  const stack: { node: N; depth: number; inNotebook: boolean }[] = [{ node: tree.root, depth: 0, inNotebook: false }];
  while (stack.length > 0) {
    const { node, depth, inNotebook } = stack.pop()!;
    const children = tree.childNodes(node);
    for (let i = children.length - 1; i >= 0; i--) {
      const child = children[i];
      const name = tree.localName(child);
      if (name !== null) stack.push({ node: child, depth: depth + 1, inNotebook: inNotebook || name === 'notebook' });
    }
    const name = tree.localName(node);
    if (name === 'notebook' && notebook === undefined) {
      notebook = node;
      notebookDepth = depth;
    } else if (name === 'title') title ??= node;
    else if (name === 'script' && inNotebook) scripts.push(node);
  }
  return { notebook, notebookDepth, title, scripts };
}

// A missing, invalid or already taken id becomes the largest id so far plus 1; earlier
// cells keep theirs. Ids stay safe integers, so that the next new id never collides.
function repairIds(idTexts: (string | undefined)[]): number[] {
  const taken = new Set<number>();
  let largest = 0;
  let smallestFree = 1;
  return idTexts.map((idText) => {
    let id = Math.floor(Number(idText ?? ''));
    if (!Number.isSafeInteger(id) || id <= 0 || taken.has(id)) {
      id = largest + 1;
      if (Number.isSafeInteger(id)) {
        largest = id;
      } else {
        // Past 2^53 − 1 the next id would collide, so take the smallest free one.
        while (taken.has(smallestFree)) smallestFree++;
        id = smallestFree;
      }
    } else if (id > largest) {
      largest = id;
    }
    taken.add(id);
    return id;
  });
}
