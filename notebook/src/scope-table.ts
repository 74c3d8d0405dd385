// The scope table of a cell analysis: which names each scope node of a tree declares
// directly, collected before any use is judged, so a use before its declaration is local.
import type * as acorn from 'acorn';
import { isFunction, nearest, patternIdentifiers, walkAncestors } from './tree-walks.ts';

export type ScopeTable = ReadonlyMap<acorn.Node, ReadonlySet<string>>;

// Collects the table; the tree itself is the root scope. `var` goes to the nearest
// function; let, const, using and await using to the nearest lexical scope that
// `isLexicalScope` picks (or a function); a function or class declaration to the nearest
// function, never to a block; parameters and the own name of a function or class
// expression, and "arguments" of every non-arrow function, to the function itself; a catch
// parameter to its clause; import bindings to the root.
export function collectScopes(tree: acorn.Node, isLexicalScope: (node: acorn.Node) => boolean): ScopeTable {
  const scopes = new Map<acorn.Node, Set<string>>();
  const declare = (scope: acorn.Node, names: readonly (acorn.Identifier | string)[]) => {
    let set = scopes.get(scope);
    if (!set) scopes.set(scope, (set = new Set()));
    for (const name of names) set.add(typeof name === 'string' ? name : name.name);
  };
  const lexical = (node: acorn.Node) => isLexicalScope(node) || isFunction(node);
  const declareFunction = (node: acorn.Function) => {
    if (node.type !== 'ArrowFunctionExpression') {
      if (node.id) declare(node, [node.id]);
      declare(node, ['arguments']);
    }
    declare(node, node.params.flatMap((param) => patternIdentifiers(param)));
  };
  walkAncestors(tree, {
    VariableDeclaration(node: acorn.VariableDeclaration, _state, ancestors) {
      const scope = nearest(ancestors, node.kind === 'var' ? isFunction : lexical);
      for (const declarator of node.declarations) declare(scope, patternIdentifiers(declarator.id));
    },
    // `export default function () {}` declares no name; the export itself is the fault.
    FunctionDeclaration(node: acorn.FunctionDeclaration, _state, ancestors) {
      if (node.id) declare(nearest(ancestors, isFunction), [node.id]);
      declareFunction(node);
    },
    FunctionExpression: declareFunction,
    ArrowFunctionExpression: declareFunction,
    ClassDeclaration(node: acorn.ClassDeclaration, _state, ancestors) {
      if (node.id) declare(nearest(ancestors, isFunction), [node.id]);
    },
    ClassExpression(node: acorn.ClassExpression) {
      if (node.id) declare(node, [node.id]);
    },
    CatchClause(node: acorn.CatchClause) {
      declare(node, patternIdentifiers(node.param ?? null));
    },
    ImportDeclaration(node: acorn.ImportDeclaration, _state, ancestors) {
      declare(ancestors[0], node.specifiers.map((specifier) => specifier.local));
    },
  });
  return scopes;
}

// Whether one of the ancestors (the node itself included) declares the name.
export function isDeclared(name: string, ancestors: readonly acorn.Node[], scopes: ScopeTable): boolean {
  return ancestors.some((node) => scopes.get(node)?.has(name));
}

// Calls `check` with every assignment target of the tree: the left side of assignments,
// defaults and for-in/for-of loops, the operand of ++ and --. Inner assignments come
// before the outer ones that hold them.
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
