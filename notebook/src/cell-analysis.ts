// The analysis of JavaScript cells: one expression or a program, the names a cell reads
// and declares, whether it awaits, and the rules every cell must keep.
import * as acorn from 'acorn';
import { AcornParser, type AcornInternals } from './acorn-internals.ts';
import { defaultGlobals } from './globals.ts';
import { isDeclaredIn, walkScopes, type ScopeWalk } from './scope-table.ts';
import { isFunction, patternIdentifiers, skipNode, walkSimple } from './tree-walks.ts';

/** The result of `parseCellCode`. */
export interface ParsedCellCode {
  /** The expression when the cell is one expression, else the Program. */
  readonly body: acorn.Expression | acorn.Program;
  /** For a program, every name its top-level statements declare; null for an expression. */
  readonly declarations: readonly acorn.Identifier[] | null;
  /** Every occurrence of a name the cell reads or assigns without declaring it. */
  readonly references: readonly acorn.Identifier[];
  readonly expression: boolean;
  /** The cell awaits at its top level. */
  readonly async: boolean;
}

/** Options of `findReferences`. */
export interface FindReferencesOptions {
  /** The source of the tree: when given, assignments and exports are checked too. */
  readonly input?: string;
  /** Whether an undeclared name is kept; by default, when it is not a default global. */
  readonly filterReference?: (node: acorn.Identifier) => boolean;
}

/**
 * Analyses a JavaScript cell; its faults are thrown SyntaxErrors whose messages end with
 * " (line:column)".
 */
export function parseCellCode(source: string): ParsedCellCode {
  // Deeply nested code can exhaust the stack in the walk even when acorn could parse it.
  const parser = new AcornParser(cellOptions, source);
  return parser.catchStackOverflow(() => analyseCellCode(parser, source));
}

/**
 * `parseCellCode`, or undefined when the source has a syntax fault; any other error
 * passes through.
 */
export function tryParseCellCode(source: string): ParsedCellCode | undefined {
  try {
    return parseCellCode(source);
  } catch (error) {
    if (error instanceof SyntaxError) return undefined;
    throw error;
  }
}

/**
 * The names a tree reads or assigns without declaring them, one entry per occurrence in
 * walk order. With `input`, also throws for an assignment to a name from outside and for
 * an export.
 */
export function findReferences(tree: acorn.Node, options: FindReferencesOptions = {}): acorn.Identifier[] {
  return judgeUses(walkScopes(tree, isLexicalScope), options);
}

/**
 * The names a program's top-level statements declare, in source order; throws when one
 * of them is a default global.
 */
export function findDeclarations(program: acorn.Program, input: string): acorn.Identifier[] {
  const declarations: acorn.Identifier[] = [];
  const add = (identifier: acorn.Identifier | null | undefined) => {
    if (!identifier) return;
    if (defaultGlobals.has(identifier.name)) {
      throw syntaxErrorAt(`Global '${identifier.name}' cannot be redefined`, identifier, input);
    }
    declarations.push(identifier);
  };
  for (const statement of program.body) {
    switch (statement.type) {
      case 'VariableDeclaration':
        for (const declarator of statement.declarations) patternIdentifiers(declarator.id).forEach(add);
        break;
      case 'FunctionDeclaration':
      case 'ClassDeclaration':
        add(statement.id);
        break;
      case 'ImportDeclaration':
        for (const specifier of statement.specifiers) add(specifier.local);
        break;
    }
  }
  return declarations;
}

/**
 * The awaits, `for await` loops and `await using` declarations of a tree that are not
 * inside a nested function (class methods are functions too).
 */
export function findAwaits(tree: acorn.Node): acorn.Node[] {
  const awaits: acorn.Node[] = [];
  walkSimple(
    tree,
    {
      AwaitExpression(node: acorn.AwaitExpression) {
        awaits.push(node);
      },
      ForOfStatement(node: acorn.ForOfStatement) {
        if (node.await) awaits.push(node);
      },
      VariableDeclaration(node: acorn.VariableDeclaration) {
        if (node.kind === 'await using') awaits.push(node);
      },
    },
    outsideFunctionsOnce,
  );
  return awaits;
}

// An await's operand is not walked: `await (await x)` is one await.
const outsideFunctionsOnce = { Function: skipNode, AwaitExpression: skipNode };

/**
 * A SyntaxError whose message is `message` followed by " (line:column)" of the node's
 * start, the line counted from 1 and the column from 0 in UTF-16 code units.
 */
export function syntaxErrorAt(message: string, node: acorn.Node, input: string): SyntaxError {
  const { line, column } = acorn.getLineInfo(input, node.start);
  return new SyntaxError(`${message} (${line}:${column})`);
}

// One parse and one walk: the program is parsed first, and its single expression
// statement is the cell's expression; only where a statement reads differently from an
// expression (a leading "{", function or class) is the expression parsed on its own.
function analyseCellCode(parser: AcornInternals, source: string): ParsedCellCode {
  let program: acorn.Program | undefined;
  let failure: unknown;
  try {
    program = (parser as unknown as acorn.Parser).parse() as acorn.Program;
  } catch (error) {
    if (!(error instanceof SyntaxError)) throw error;
    failure = error;
  }
  const read = program ? programExpression(program, source) : 'unsure';
  const candidate = read === 'unsure' ? parseSingleExpression(source) : read ?? undefined;
  if (!candidate && !program) throw failure;
  const body = candidate ?? program!;
  const declarations = body.type === 'Program' ? findDeclarations(body, source) : null;
  let async = false;
  const walk = walkScopes(body, isLexicalScope, (node, _scope, functionScope) => {
    if (!async && isAwait(node)) async = !isFunction(functionScope.node);
  });
  const references = judgeUses(walk, { input: source });
  return { body, declarations, references, expression: candidate !== undefined, async };
}

// The expression of a program that is one expression statement without a semicolon; null
// when the program is no expression; 'unsure' when an expression could read its first
// statement differently ("{}" is a block, "function () {} (1)" a call).
function programExpression(program: acorn.Program, source: string): acorn.Expression | null | 'unsure' {
  const first = program.body[0];
  if (!first) return null;
  switch (first.type) {
    case 'ExpressionStatement': {
      if (program.body.length > 1 || source.charCodeAt(first.end - 1) === semicolon) return null;
      const expression = first.expression;
      // "(function f() {})": a named function or class is a declaration even in parentheses.
      if ((expression.type === 'FunctionExpression' || expression.type === 'ClassExpression') && expression.id) return null;
      return expression;
    }
    case 'FunctionDeclaration':
    case 'ClassDeclaration':
      // Alone, the same text is a named function or class expression: no candidate. So it
      // is when the next statement starts with a token no expression continues with.
      return program.body.length === 1 || endsExpression(source, program.body[1].start) ? null : 'unsure';
    case 'BlockStatement':
      return 'unsure';
    default:
      return null;
  }
}

const semicolon = 0x3b;

// Whether the token at `position` cannot continue an expression before it: a word other
// than the operators "in" and "instanceof", a number, a string, "{" or ";". Anything
// else (a bracket, an operator, a template, a word that starts with an escape or a
// letter outside ASCII) might continue it.
function endsExpression(source: string, position: number): boolean {
  const code = source.charCodeAt(position);
  if (code === 0x27 || code === 0x22 || code === 0x7b || code === semicolon || (code >= 0x30 && code <= 0x39)) return true;
  if (!isAsciiWordStart(code)) return false;
  return !operatorWord.test(source.slice(position, position + 11));
}

const isAsciiWordStart = (code: number) =>
  (code >= 0x61 && code <= 0x7a) || (code >= 0x41 && code <= 0x5a) || code === 0x24 || code === 0x5f;
const operatorWord = /^(?:in|instanceof)(?![\w$\\])/;

function isAwait(node: acorn.Node): boolean {
  switch (node.type) {
    case 'AwaitExpression':
      return true;
    case 'ForOfStatement':
      return (node as acorn.ForOfStatement).await;
    case 'VariableDeclaration':
      return (node as acorn.VariableDeclaration).kind === 'await using';
    default:
      return false;
  }
}

// The references among the uses of one walk; with `input`, the assignment and export
// checks.
function judgeUses(walk: ScopeWalk, options: FindReferencesOptions): acorn.Identifier[] {
  const { input, filterReference } = options;
  const references: acorn.Identifier[] = [];
  for (const { node, scope } of walk.uses) {
    if (node.name === 'undefined' || isDeclaredIn(node.name, scope)) continue;
    if (filterReference ? filterReference(node) : !defaultGlobals.has(node.name)) references.push(node);
  }
  if (input !== undefined) {
    if (walk.assignments.length) checkAssignments(walk.assignments, new Set(references), input);
    checkExports(walk.root.node, input);
  }
  return references;
}

// Cell code is strict module code: top-level await and import declarations are allowed.
const cellOptions: acorn.Options = { ecmaVersion: 'latest', sourceType: 'module' };

// The whole source as one expression, if it is one: nothing may follow it, not even ";",
// and a named function or class is a declaration, even in parentheses.
function parseSingleExpression(source: string): acorn.Expression | undefined {
  let expression: acorn.Expression;
  try {
    const parser = new AcornParser(cellOptions, source);
    parser.nextToken();
    expression = parser.parseExpression();
    if (parser.type !== acorn.tokTypes.eof) return undefined;
  } catch {
    return undefined;
  }
  if ((expression.type === 'FunctionExpression' || expression.type === 'ClassExpression') && expression.id) {
    return undefined;
  }
  return expression;
}

// Blocks, switches and for loops hold their let and const names; a class static block is a
// block of its own, as in JavaScript.
function isLexicalScope(node: acorn.Node): boolean {
  switch (node.type) {
    case 'BlockStatement':
    case 'StaticBlock':
    case 'SwitchStatement':
    case 'ForStatement':
    case 'ForInStatement':
    case 'ForOfStatement':
      return true;
    default:
      return false;
  }
}

// Inner assignments come before outer ones, so the innermost fault is reported.
function checkAssignments(assignments: ScopeWalk['assignments'], references: ReadonlySet<acorn.Node>, input: string): void {
  for (const { node: target, scope } of assignments) {
    for (const identifier of patternIdentifiers(target)) {
      if (isDeclaredIn(identifier.name, scope)) continue;
      if (references.has(identifier)) {
        throw syntaxErrorAt(`Assignment to external variable '${identifier.name}'`, identifier, input);
      }
      if (defaultGlobals.has(identifier.name)) {
        throw syntaxErrorAt(`Assignment to global '${identifier.name}'`, identifier, input);
      }
    }
  }
}

function checkExports(tree: acorn.Node, input: string): void {
  if (tree.type !== 'Program') return;
  for (const statement of (tree as acorn.Program).body) {
    if (
      statement.type === 'ExportNamedDeclaration' ||
      statement.type === 'ExportDefaultDeclaration' ||
      statement.type === 'ExportAllDeclaration'
    ) {
      throw syntaxErrorAt("Unexpected token 'export'", statement, input);
    }
  }
}
