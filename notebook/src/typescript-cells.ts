// TypeScript cells: compiled to JavaScript one text at a time (types are never checked),
// after a syntax check that reports the compiler's first syntax error. A cell that is one
// expression compiles to that expression, so that it displays like a JavaScript
// expression cell. The compiler is most of the editor's code: it is loaded on first use,
// so a notebook without TypeScript cells never loads it (typescript-loader.ts).
import * as acorn from 'acorn';
import type TypeScript from 'typescript';
import { lineStarts, messageAt } from './error-positions.ts';
import { typeScriptCompiler as compiler } from './typescript-loader.ts';

export { CompilerLoading, loadTypeScript } from './typescript-loader.ts';

/** The JavaScript of a TypeScript cell: one expression when the cell is one, else a program. */
export function transpileTypeScript(source: string): string {
  return compileTypeScript(source).code;
}

/** Compiled TypeScript with the way back from its offsets to those of the cell's source. */
export interface CompiledTypeScript {
  readonly code: string;
  /** The source offset that the code at `offset` was compiled from, or undefined when unknown. */
  sourceOffset(offset: number): number | undefined;
}

/** `transpileTypeScript` with the map from the code back to the source. */
export function compileTypeScript(source: string): CompiledTypeScript {
  // A blank cell (a new cell is TypeScript by default) compiles to nothing: no need to wait for the compiler.
  if (source.trim() === '') return compiled('', source, (offset) => offset);
  const ts = compiler();
  const expression = expressionText(ts, source);
  if (expression !== undefined) {
    const output = compile(ts, expression.text).outputText;
    const last = lastToken(output);
    const code = last?.type === acorn.tokTypes.semi ? output.slice(0, last.start) : output;
    return compiled(code, expression.text, (offset) => offset - 1 + expression.first);
  }
  const { diagnostics } = checkSyntax(ts, source);
  const first = diagnostics[0];
  if (first !== undefined) {
    const message = ts.flattenDiagnosticMessageText(first.messageText, '\n');
    throw new SyntaxError(first.start === undefined ? message : messageAt(message, source, first.start));
  }
  return compiled(compile(ts, source).outputText, source, (offset) => offset);
}

function compilerOptions(ts: typeof TypeScript): TypeScript.CompilerOptions {
  return { target: ts.ScriptTarget.ESNext, module: ts.ModuleKind.Preserve, verbatimModuleSyntax: true };
}

function compile(ts: typeof TypeScript, text: string, sourceMap = false): TypeScript.TranspileOutput {
  const options = compilerOptions(ts);
  return ts.transpileModule(text, { compilerOptions: sourceMap ? { ...options, sourceMap } : options });
}

// The wrapped text "(…)" of a source that is one expression, with the offset of its
// first token; undefined for a program.
function expressionText(ts: typeof TypeScript, source: string): { text: string; first: number } | undefined {
  let depth = 0;
  let balanced = true;
  let first = -1;
  let last = source.length;
  // Every token is read, so a character the tokenizer cannot read fails the cell.
  for (const token of acorn.tokenizer(source, { ecmaVersion: 'latest', sourceType: 'module' })) {
    if (first < 0) first = token.start;
    last = token.end;
    if (token.type === acorn.tokTypes.parenL) depth++;
    else if (token.type === acorn.tokTypes.parenR && --depth < 0) balanced = false;
  }
  if (!balanced || depth !== 0) return undefined;
  if (first < 0) first = 0;
  const text = `(${source.slice(first, last)})`;
  const { file, diagnostics } = checkSyntax(ts, text);
  if (diagnostics.length > 0 || file.statements.length !== 1) return undefined;
  const statement = file.statements[0];
  if (!ts.isExpressionStatement(statement) || !ts.isParenthesizedExpression(statement.expression)) return undefined;
  // As in the JavaScript analysis, a named function stays a declaration in any parentheses.
  let inner = statement.expression.expression;
  while (ts.isParenthesizedExpression(inner)) inner = inner.expression;
  if ((ts.isClassExpression(inner) || ts.isFunctionExpression(inner)) && inner.name !== undefined) return undefined;
  return { text, first };
}

// Syntax only, over a program in which "input.ts" is the only file.
function checkSyntax(ts: typeof TypeScript, text: string): { file: TypeScript.SourceFile; diagnostics: readonly TypeScript.Diagnostic[] } {
  const file = ts.createSourceFile('input.ts', text, ts.ScriptTarget.ESNext);
  const host: TypeScript.CompilerHost = {
    getSourceFile: (name) => (name === 'input.ts' ? file : undefined),
    getDefaultLibFileName: () => 'lib.d.ts',
    writeFile: () => {},
    getCurrentDirectory: () => '/',
    getCanonicalFileName: (name) => name,
    useCaseSensitiveFileNames: () => true,
    getNewLine: () => '\n',
    fileExists: (name) => name === 'input.ts',
    readFile: (name) => (name === 'input.ts' ? text : undefined),
  };
  const program = ts.createProgram(['input.ts'], compilerOptions(ts), host);
  return { file, diagnostics: program.getSyntacticDiagnostics(file) };
}

// Undefined also when the output cannot be read: the JavaScript analysis then reports the
// fault, at its place in the cell.
function lastToken(code: string): acorn.Token | undefined {
  let last: acorn.Token | undefined;
  try {
    for (const token of acorn.tokenizer(code, { ecmaVersion: 'latest', sourceType: 'module' })) last = token;
  } catch (error) {
    if (!(error instanceof SyntaxError)) throw error;
    return undefined;
  }
  return last;
}

// The source map is made only when a fault has to be placed: it costs a second compile.
function compiled(code: string, input: string, toSource: (inputOffset: number) => number): CompiledTypeScript {
  let map: SourceMap | undefined;
  return {
    code,
    sourceOffset(offset) {
      map ??= sourceMap(compiler(), input);
      const inputOffset = map.originalOffset(code, offset);
      return inputOffset === undefined ? undefined : toSource(inputOffset);
    },
  };
}

interface Segment {
  readonly column: number;
  readonly original?: { readonly line: number; readonly column: number };
}

interface SourceMap {
  originalOffset(code: string, offset: number): number | undefined;
}

function sourceMap(ts: typeof TypeScript, input: string): SourceMap {
  const { sourceMapText } = compile(ts, input, true);
  const lines = decodeMappings(sourceMapText === undefined ? '' : JSON.parse(sourceMapText).mappings);
  const inputLines = lineStarts(input);
  return {
    originalOffset(code, offset) {
      const { line, column } = acorn.getLineInfo(code, offset);
      // The last mapped place at or before the offset on its line, moved by the distance.
      let found: Segment | undefined;
      for (const segment of lines[line - 1] ?? []) {
        if (segment.column > column) break;
        found = segment;
      }
      if (found?.original === undefined || found.original.line >= inputLines.length) return undefined;
      return inputLines[found.original.line] + found.original.column + (column - found.column);
    },
  };
}

const base64 = 'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/';

// The "mappings" of a version 3 source map: per generated line, its segments in order.
function decodeMappings(mappings: string): Segment[][] {
  let sourceLine = 0;
  let sourceColumn = 0;
  return mappings.split(';').map((lineText) => {
    let column = 0;
    const segments: Segment[] = [];
    for (const text of lineText.split(',')) {
      if (text === '') continue;
      const values = decodeVlq(text);
      column += values[0];
      if (values.length < 4) {
        segments.push({ column });
        continue;
      }
      sourceLine += values[2];
      sourceColumn += values[3];
      segments.push({ column, original: { line: sourceLine, column: sourceColumn } });
    }
    return segments;
  });
}

function decodeVlq(text: string): number[] {
  const values: number[] = [];
  let value = 0;
  let shift = 0;
  for (const character of text) {
    const digit = base64.indexOf(character);
    value += (digit & 31) << shift;
    if (digit & 32) {
      shift += 5;
      continue;
    }
    values.push(value & 1 ? -(value >>> 1) : value >>> 1);
    value = 0;
    shift = 0;
  }
  return values;
}
