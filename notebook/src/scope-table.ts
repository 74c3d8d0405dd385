// The scopes of a cell analysis: which names each scope node of a tree declares directly,
// collected in one walk together with every use of a name and every assignment target, so
// that uses are judged once the whole tree is known and a use before its declaration is
// local.
import type * as acorn from 'acorn';
import { dialectWalker } from './dialect-walker.ts';
import { isFunction, patternIdentifiers, walkAncestors } from './tree-walks.ts';

export type ScopeTable = ReadonlyMap<acorn.Node, ReadonlySet<string>>;

/** A scope node with the names it declares and the scope that holds it (null for the tree). */
export interface Scope {
  readonly node: acorn.Node;
  readonly parent: Scope | null;
  names: Set<string> | null;
}

/** A node of the tree with the innermost scope it stands in (its own, when it is a scope). */
export interface Scoped<T extends acorn.Node> {
  readonly node: T;
  readonly scope: Scope;
}

/** What one walk of `walkScopes` found. */
export interface ScopeWalk {
  readonly root: Scope;
  /**
   * Every identifier the walk reaches as an expression or as a target, in walk order:
   * source order, except that a do-while loop's condition comes before its body.
   */
  readonly uses: readonly Scoped<acorn.Identifier>[];
  /**
   * The assignment targets: the left side of assignments, defaults and for-in/for-of
   * loops, the operand of ++ and --; inner assignments before the outer ones that hold
   * them.
   */
  readonly assignments: readonly Scoped<acorn.Node>[];
}

type Walk = (node: any, state: unknown, callback: (node: any, state: unknown, override?: string) => void) => void;
const base = dialectWalker as unknown as Record<string, Walk>;

// Walks the tree once; the tree itself is the root scope. `var` goes to the nearest
// function; let, const, using and await using to the nearest lexical scope that
// `isLexicalScope` picks (or a function); a function or class declaration to the nearest
// function, never to a block; parameters and the own name of a function or class
// expression, and "arguments" of every non-arrow function, to the function itself; a catch
// parameter to its clause; import bindings to the root. `visit` sees every node after its
// children, with its scope and the nearest function scope (or the root).
export function walkScopes(
  tree: acorn.Node,
  isLexicalScope: (node: acorn.Node) => boolean,
  visit?: (node: acorn.Node, scope: Scope, functionScope: Scope) => void,
): ScopeWalk {
  const root: Scope = { node: tree, parent: null, names: null };
  const uses: Scoped<acorn.Identifier>[] = [];
  const assignments: Scoped<acorn.Node>[] = [];
  let scope = root;
  let functionScope = root;
  let lexicalScope = root;
  let current: acorn.Node | null = null;
  const declare = (into: Scope, names: readonly (acorn.Identifier | string)[]) => {
    if (names.length === 0) return;
    const set = (into.names ??= new Set());
    for (const name of names) set.add(typeof name === 'string' ? name : name.name);
  };
  const declareFunction = (node: acorn.Function) => {
    if (node.type !== 'ArrowFunctionExpression') {
      if (node.id) declare(scope, [node.id]);
      declare(scope, ['arguments']);
    }
    for (const param of node.params) declare(scope, patternIdentifiers(param));
  };
  // Enters the node's own scope when it has one (the tree's is the root).
  const enter = (node: acorn.Node) => {
    if (node === tree) return;
    scope = { node, parent: scope, names: null };
    if (isFunction(node)) functionScope = lexicalScope = scope;
    else if (isLexicalScope(node)) lexicalScope = scope;
  };
  // The declarations a node makes, before its children are walked.
  const declareNode = (node: any) => {
    switch (node.type as string) {
      case 'VariableDeclaration':
        for (const declarator of node.declarations) {
          declare(node.kind === 'var' ? functionScope : lexicalScope, patternIdentifiers(declarator.id));
        }
        break;
      case 'FunctionDeclaration':
        // `export default function () {}` declares no name; the export itself is the fault.
        if (node.id) declare(functionScope, [node.id]);
        enter(node);
        declareFunction(node);
        break;
      case 'FunctionExpression':
      case 'ArrowFunctionExpression':
        enter(node);
        declareFunction(node);
        break;
      case 'ClassDeclaration':
        if (node.id) declare(functionScope, [node.id]);
        break;
      case 'ClassExpression':
        if (node.id) {
          enter(node);
          declare(scope, [node.id]);
        }
        break;
      case 'CatchClause':
        enter(node);
        declare(scope, patternIdentifiers(node.param ?? null));
        break;
      case 'ImportDeclaration':
        declare(root, node.specifiers.map((specifier: acorn.ImportSpecifier) => specifier.local));
        break;
      default:
        if (isLexicalScope(node)) enter(node);
    }
  };
  // As acorn-walk's walkers: a node reached again under another category ("Expression",
  // "Pattern") is the same node, entered once.
  const walk = (node: any, state: unknown, override?: string) => {
    // The walker's Statement and Expression categories only pass the node on under its own
    // type: taking that type at once saves a call for nearly every node.
    const type = override === undefined || override === 'Expression' || override === 'Statement' ? node.type : override;
    const fresh = node !== current;
    // Kept in locals rather than an array: this runs for every node of every cell.
    const savedCurrent = current;
    const savedScope = scope;
    const savedFunctionScope = functionScope;
    const savedLexicalScope = lexicalScope;
    if (fresh) {
      current = node;
      declareNode(node);
    }
    base[type](node, state, walk);
    switch (type) {
      case 'Identifier':
      case 'VariablePattern':
        uses.push({ node, scope });
        break;
      case 'AssignmentExpression':
      case 'AssignmentPattern':
      case 'ForInStatement':
      case 'ForOfStatement':
        assignments.push({ node: node.left, scope });
        break;
      case 'UpdateExpression':
        assignments.push({ node: node.argument, scope });
        break;
    }
    if (fresh) {
      visit?.(node, scope, functionScope);
      current = savedCurrent;
      scope = savedScope;
      functionScope = savedFunctionScope;
      lexicalScope = savedLexicalScope;
    }
  };
  walk(tree, undefined);
  return { root, uses, assignments };
}

// Whether the scope or one that holds it declares the name.
export function isDeclaredIn(name: string, scope: Scope | null): boolean {
  for (; scope; scope = scope.parent) if (scope.names?.has(name)) return true;
  return false;
}

// The table of which names each scope node declares, by the rules of `walkScopes`.
export function collectScopes(tree: acorn.Node, isLexicalScope: (node: acorn.Node) => boolean): ScopeTable {
  const scopes = new Map<acorn.Node, Set<string>>();
  const { root } = walkScopes(tree, isLexicalScope, (node, scope) => {
    if (scope.node === node && scope.names) scopes.set(node, scope.names);
  });
  if (root.names) scopes.set(tree, root.names);
  return scopes;
}

// Whether one of the ancestors (the node itself included) declares the name.
export function isDeclared(name: string, ancestors: readonly acorn.Node[], scopes: ScopeTable): boolean {
  return ancestors.some((node) => scopes.get(node)?.has(name));
}

// Calls `check` with every assignment target of the tree, in the order of `walkScopes`.
export function visitAssignmentTargets(
  tree: acorn.Node,
  check: (target: acorn.Node, ancestors: readonly acorn.Node[]) => void,
): void {
  const left = (node: { left: acorn.Node }, _state: unknown, ancestors: acorn.Node[]) => check(node.left, ancestors);
  walkAncestors(tree, {
    AssignmentExpression: left,
    AssignmentPattern: left,
    ForInStatement: left,
    ForOfStatement: left,
    UpdateExpression: (node: acorn.UpdateExpression, _state, ancestors) => check(node.argument, ancestors),
  });
}
