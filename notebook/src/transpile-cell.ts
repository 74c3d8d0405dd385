// The cell transpiler: every cell becomes the source of one function that the runtime
// page calls with the values of the names the cell reads, together with those names and
// the names the cell defines.
import type * as acorn from 'acorn';
import { parseCellCode } from './cell-analysis.ts';
import {
  parseDialectCell,
  type DialectCell,
  type DialectImportDeclaration,
  type DialectName,
  type MutableExpression,
  type ViewExpression,
} from './dialect-parser.ts';
import { relocateError } from './error-positions.ts';
import { rewriteDynamicImports, rewriteFileAttachments, rewriteStaticImports, type TranspileOptions } from './module-imports.ts';
import { normalizeCell, type Cell } from './notebook.ts';
import { SourceEdits } from './source-edits.ts';
import { templateEdits } from './template-cells.ts';
import { compileTypeScript } from './typescript-cells.ts';
import { walkSimple } from './tree-walks.ts';

export type { TranspileOptions } from './module-imports.ts';

/** One cell as the function the runtime page runs, with the names it reads and defines. */
export interface TranspiledCell {
  /** The source of one function expression. */
  readonly body: string;
  /** The function's parameter names: the values the runtime page passes in. */
  readonly inputs: readonly string[];
  /** The names the cell declares; when any, the function returns an object of exactly these. */
  readonly outputs?: readonly string[];
  /** The name under which the runtime page exposes the function's value. */
  readonly output?: string;
  /** The runtime page displays the function's value. */
  readonly autodisplay: boolean;
  /** The value is a view. */
  readonly autoview?: boolean;
  /** The cell is a mutable dialect cell. */
  readonly automutable?: boolean;
}

/**
 * Transpiles one cell, or a bare source text in a mode (an ad-hoc cell of id −1). Every
 * fault of the cell's source is a thrown SyntaxError; nothing is cached and the cell is
 * not changed.
 */
export function transpileCell(cell: Cell, options?: TranspileOptions): TranspiledCell;
export function transpileCell(value: string, mode: string, options?: TranspileOptions): TranspiledCell;
export function transpileCell(
  cellOrValue: Cell | string,
  modeOrOptions?: string | TranspileOptions,
  maybeOptions?: TranspileOptions,
): TranspiledCell {
  const cell = typeof cellOrValue === 'string'
    ? normalizeCell({ id: -1, value: cellOrValue, mode: modeOrOptions as string })
    : cellOrValue;
  const options = (typeof cellOrValue === 'string' ? maybeOptions : (modeOrOptions as TranspileOptions)) ?? {};
  try {
    return finish(cell, transpileByMode(cell, options));
  } catch (error) {
    // Acorn and the TypeScript parser descend recursively: a pathologically nested cell
    // overflows the stack, and that must fail this cell only, like any fault of its source.
    if (error instanceof RangeError) throw new SyntaxError('Cell is too deeply nested');
    throw error;
  }
}

/** A JavaScript cell (also the compiled form of the other modes) wrapped as an arrow function. */
export function transpileJavaScript(source: string, options: TranspileOptions = {}): TranspiledCell {
  const parsed = parseCellCode(source);
  const tree = parsed.body;
  const async = parsed.async || (tree.type === 'Program' && tree.body.some((s) => s.type === 'ImportDeclaration'));
  const inputs = unique(parsed.references.map((node) => node.name));
  const outputs = unique((parsed.declarations ?? []).map((node) => node.name));
  const edits = new SourceEdits(source).trim();
  separateCommentOpeners(edits, tree);
  rewriteStaticImports(edits, tree, inputs, options);
  rewriteDynamicImports(edits, tree, options);
  if (options.resolveFiles) rewriteFileAttachments(edits, tree, options);
  if (parsed.expression) edits.insertLeft(0, 'return (\n');
  edits.insertLeft(0, `${async ? 'async ' : ''}(${inputs.join(',')}) => {\n`);
  if (outputs.length > 0) edits.insertRight(source.length, `\nreturn {${outputs.join(',')}};`);
  if (parsed.expression) edits.insertRight(source.length, '\n)');
  edits.insertRight(source.length, '\n}');
  const autodisplay = parsed.expression && !inputs.includes('display') && !inputs.includes('view');
  return { body: edits.toString(), inputs, outputs, autodisplay };
}

/** A dialect cell wrapped as a function named after the cell (an import cell as a JavaScript import). */
export function transpileDialect(source: string, options: TranspileOptions = {}): TranspiledCell {
  const cell = parseDialectCell(source);
  const body = cell.body;
  if (body === null) return transpileJavaScript(source);
  const edits = new SourceEdits(source).trim();
  if (body.type === 'ImportDeclaration') return transpileDialectImport(edits, body);
  walkSimple(body, {
    MutableExpression(node: MutableExpression) {
      edits.replaceRight(node.start, node.end, `mutable$${node.id.name}.value`);
    },
    ViewExpression(node: ViewExpression) {
      edits.replaceRight(node.start, node.end, `viewof$${node.id.name}`);
    },
  });
  if (options.resolveFiles) rewriteFileAttachments(edits, body, options);
  const inputs = unique(cell.references.map(referenceName));
  const block = body.type === 'BlockStatement';
  const name = cell.id === null ? '' : ` ${referenceName(cell.id)}`;
  const head = `${cell.async ? 'async ' : ''}function${cell.generator ? '*' : ''}${name}(${inputs.join(',')})${block ? '' : '{return('}`;
  edits.replaceLeft(0, body.start, head + '\n');
  edits.replaceRight(body.end, source.length, block ? '\n' : '\n)}');
  const result: { -readonly [K in keyof TranspiledCell]: TranspiledCell[K] } = { body: edits.toString(), inputs, autodisplay: true };
  const output = cellOutput(cell);
  if (output !== undefined) result.output = output;
  result.autoview = cell.id?.type === 'ViewExpression';
  result.automutable = cell.id?.type === 'MutableExpression';
  return result;
}

function transpileByMode(cell: Cell, options: TranspileOptions): TranspiledCell {
  switch (cell.mode) {
    case 'js':
      return transpileJavaScript(cell.value, options);
    case 'qvjs':
      return transpileDialect(cell.value, options);
    case 'ts': {
      const compiled = compileTypeScript(cell.value);
      return relocated(compiled.code, cell.value, (offset) => compiled.sourceOffset(offset), () =>
        transpileJavaScript(compiled.code, options),
      );
    }
    default: {
      const edits = templateEdits(cell);
      const expression = edits?.toString() ?? '';
      return relocated(expression, cell.value, (offset) => edits?.inputOffset(offset), () =>
        transpileJavaScript(expression, options),
      );
    }
  }
}

// The runtime page evaluates bodies as script code, where "<!--" opens a comment to the
// end of the line; in the module code that was analysed it is "<", "!" and "--". A space
// after the "<" keeps the tokens and makes the two readings agree, so no text hidden from
// the analysis in that comment can run. (A "-->", the other script-only comment, can only
// open a line of module code where it does not parse, so it never reaches a body.)
function separateCommentOpeners(edits: SourceEdits, tree: acorn.Node): void {
  const source = edits.input;
  if (!source.includes('<!--')) return;
  walkSimple(tree, {
    UnaryExpression(node: acorn.UnaryExpression) {
      if (node.operator === '!' && source.startsWith('<!--', node.start - 1)) edits.insertLeft(node.start, ' ');
    },
  });
}

// The flags that depend on the mode and on `hidden`.
function finish(cell: Cell, transpiled: TranspiledCell): TranspiledCell {
  const result = { ...transpiled };
  if (result.output === undefined && cell.output !== undefined) result.output = cell.output;
  const template = cell.mode !== 'js' && cell.mode !== 'ts' && cell.mode !== 'qvjs';
  if (cell.hidden) {
    result.autodisplay = false;
  } else if (template) {
    result.autodisplay = cell.value !== '';
    result.autoview = cell.mode === 'sql' && result.autodisplay && typeof result.output === 'string' && result.output !== '';
    if (result.autoview) result.output = `viewof$${result.output}`;
  }
  return result;
}

// An import of names from another notebook: a notebook import of JavaScript, the view
// and mutable names imported beside the plain ones.
function transpileDialectImport(edits: SourceEdits, declaration: DialectImportDeclaration): TranspiledCell {
  for (const specifier of declaration.specifiers) {
    if (!specifier.view && !specifier.mutable) continue;
    const prefix = specifier.view ? 'viewof$' : 'mutable$';
    const imported = specifier.imported.name;
    edits.replaceRight(specifier.start, specifier.imported.start, prefix);
    if (specifier.local === specifier.imported) {
      edits.insertLeft(specifier.start, `${imported},`);
    } else {
      edits.insertLeft(specifier.start, `${imported} as ${specifier.local.name},`);
      edits.insertLeft(specifier.local.start, prefix);
    }
  }
  if (!/^\w+:/.test(declaration.source.value)) edits.insertRight(declaration.source.start + 1, 'quorvalent:');
  edits.insertRight(declaration.end, ';');
  const text = edits.toString();
  return relocated(text, edits.input, (offset) => edits.inputOffset(offset), () => transpileJavaScript(text));
}

// Runs a step over generated text; its faults are placed in the cell's own source.
function relocated(
  generated: string,
  source: string,
  toSource: (offset: number) => number | undefined,
  step: () => TranspiledCell,
): TranspiledCell {
  try {
    return step();
  } catch (error) {
    throw relocateError(error, generated, source, toSource);
  }
}

function referenceName(node: DialectName): string {
  if (node.type === 'ViewExpression') return `viewof$${node.id.name}`;
  if (node.type === 'MutableExpression') return `mutable$${node.id.name}`;
  return node.name;
}

// The name of a named cell; a mutable cell is known to other cells as "mutable name".
function cellOutput(cell: DialectCell): string | undefined {
  if (cell.id === null) return undefined;
  if (cell.id.type === 'MutableExpression') return `mutable ${cell.id.id.name}`;
  return referenceName(cell.id);
}

function unique(names: readonly string[]): string[] {
  return [...new Set(names)];
}
