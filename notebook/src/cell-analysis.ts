// The analysis of JavaScript cells: one expression or a program, the names a cell reads
// and declares, whether it awaits, and the rules every cell must keep.
import * as acorn from 'acorn';
import { AcornParser } from './acorn-internals.ts';
import { defaultGlobals } from './globals.ts';
import { collectScopes, isDeclared, visitAssignmentTargets, type ScopeTable } from './scope-table.ts';
import { patternIdentifiers, skipNode, walkAncestors, walkSimple } from './tree-walks.ts';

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
  // Deeply nested code can exhaust the stack in the walks even when acorn could parse it.
  return new AcornParser(cellOptions, source).catchStackOverflow(() => analyseCellCode(source));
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
  const { input, filterReference = (node: acorn.Identifier) => !defaultGlobals.has(node.name) } = options;
  const scopes = collectScopes(tree, isLexicalScope);
  const references: acorn.Identifier[] = [];
  const candidate = (node: acorn.Identifier, _state: unknown, ancestors: acorn.Node[]) => {
    if (node.name === 'undefined' || isDeclared(node.name, ancestors, scopes)) return;
    if (filterReference(node)) references.push(node);
  };
  walkAncestors(tree, { Identifier: candidate, VariablePattern: candidate });
  if (input !== undefined) {
    checkAssignments(tree, scopes, new Set(references), input);
    checkExports(tree, input);
  }
  return references;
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
    // An await's operand is not walked: `await (await x)` is one await.
    { Function: skipNode, AwaitExpression: skipNode },
  );
  return awaits;
}

/**
 * A SyntaxError whose message is `message` followed by " (line:column)" of the node's
 * start, the line counted from 1 and the column from 0 in UTF-16 code units.
 */
export function syntaxErrorAt(message: string, node: acorn.Node, input: string): SyntaxError {
  const { line, column } = acorn.getLineInfo(input, node.start);
  return new SyntaxError(`${message} (${line}:${column})`);
}

function analyseCellCode(source: string): ParsedCellCode {
  const candidate = parseSingleExpression(source);
  const body = candidate ?? acorn.parse(source, cellOptions);
  const declarations = body.type === 'Program' ? findDeclarations(body, source) : null;
  const references = findReferences(body, { input: source });
  const async = findAwaits(body).length > 0;
  return { body, declarations, references, expression: candidate !== undefined, async };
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
const lexicalScopes = new Set(['BlockStatement', 'StaticBlock', 'SwitchStatement', 'ForStatement', 'ForInStatement', 'ForOfStatement']);
const isLexicalScope = (node: acorn.Node) => lexicalScopes.has(node.type);

// Inner assignments are visited before outer ones, so the innermost fault is reported.
function checkAssignments(tree: acorn.Node, scopes: ScopeTable, references: ReadonlySet<acorn.Node>, input: string): void {
  visitAssignmentTargets(tree, (target, ancestors) => {
    for (const identifier of patternIdentifiers(target)) {
      if (isDeclared(identifier.name, ancestors, scopes)) continue;
      if (references.has(identifier)) {
        throw syntaxErrorAt(`Assignment to external variable '${identifier.name}'`, identifier, input);
      }
      if (defaultGlobals.has(identifier.name)) {
        throw syntaxErrorAt(`Assignment to global '${identifier.name}'`, identifier, input);
      }
    }
  });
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
