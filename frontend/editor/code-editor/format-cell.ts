// Formatting JavaScript, TypeScript and Node.js cells with prettier, loaded the first time
// it is asked for. A cell that does not parse is left alone, and so is one edited (or
// closed) while the formatter ran.
import { ViewPlugin, type EditorView } from '@codemirror/view';
import { parseCellCode, tryParseCellCode } from '@quorvalent/notebook';
import { getCellMode } from './cell-context.ts';

/** A formatted text and where its cursor goes. */
export interface FormattedCell {
  readonly text: string;
  readonly cursor: number;
}

/** The modes whose cells can be formatted. */
export const formattableModes: ReadonlySet<string> = new Set(['js', 'ts', 'node']);

/**
 * Formats the cell in the background; declines outside JavaScript, TypeScript and Node.js
 * cells. The result replaces the text only if the editor is still open, in a formattable
 * mode, and holds the very text that was formatted.
 */
export function formatCell(view: EditorView): boolean {
  const mode = getCellMode(view.state);
  if (mode === null || !formattableModes.has(mode)) return false;
  void formatCellView(view);
  return true;
}

/**
 * Formats the editor's text and yields whether the result was applied: not when the text
 * does not parse or the formatter fails, nor when the editor was closed, its text changed
 * or its mode left the formattable ones meanwhile.
 */
export async function formatCellView(view: EditorView): Promise<boolean> {
  const start = view.state;
  const text = start.doc.toString();
  let result: FormattedCell | undefined;
  try {
    result = await formatCellCode(text, start.selection.main.head);
  } catch {
    return false;
  }
  const current = view.state;
  const mode = getCellMode(current);
  if (!result || !openViews.has(view) || current.doc !== start.doc || mode === null || !formattableModes.has(mode)) return false;
  // Text that is already formatted is not rewritten, so the cell does not turn dirty.
  view.dispatch({
    changes: result.text === text ? undefined : { from: 0, to: current.doc.length, insert: result.text },
    selection: { anchor: result.cursor },
    scrollIntoView: true,
    userEvent: 'format',
  });
  return true;
}

/**
 * The prettier form of a cell's code with the cursor moved along, or undefined when the
 * code does not parse as a cell. A single expression is formatted as one, without the
 * semicolon prettier would add.
 */
export async function formatCellCode(text: string, head: number): Promise<FormattedCell | undefined> {
  const parsed = tryParseCellCode(text);
  if (!parsed) return undefined;
  const { prettier, plugins } = await loadPrettier();
  const input = parsed.expression ? `(\n${text}\n)` : text;
  const result = await prettier.formatWithCursor(input, {
    cursorOffset: parsed.expression ? head + 2 : head,
    parser: 'acorn',
    trailingComma: 'none',
    bracketSpacing: false,
    plugins,
  });
  let formatted = result.formatted;
  let cursor = result.cursorOffset;
  if (parsed.expression) {
    const body = parseCellCode(formatted).body;
    const end = body.type === 'Program' ? body.body[0]?.end : body.end;
    if (end !== undefined && formatted[end - 1] === ';') {
      formatted = formatted.slice(0, end - 1) + formatted.slice(end);
      if (cursor >= end) cursor--;
    }
  }
  formatted = formatted.replace(/(?:\r\n|\r|\n)$/, '');
  return { text: formatted, cursor: Math.max(0, Math.min(cursor, formatted.length)) };
}

/** Marks a view open from its creation until it is destroyed, so a late result can tell. */
export const openViewTracker = ViewPlugin.define((view) => {
  openViews.add(view);
  return { destroy: () => openViews.delete(view) };
});

const openViews = new WeakSet<EditorView>();

type Prettier = typeof import('prettier/standalone');
type Plugin = import('prettier').Plugin;

let loading: Promise<{ prettier: Prettier; plugins: Plugin[] }> | undefined;

// The three modules load in parallel, once; a failed load may be tried again later.
function loadPrettier(): Promise<{ prettier: Prettier; plugins: Plugin[] }> {
  loading ??= Promise.all([import('prettier/standalone'), import('prettier/plugins/acorn'), import('prettier/plugins/estree')]).then(
    ([prettier, acorn, estree]) => ({ prettier, plugins: [acorn, estree as Plugin] }),
    (error: unknown) => {
      loading = undefined;
      throw error;
    },
  );
  return loading;
}
