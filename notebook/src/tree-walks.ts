// Typed walks over cell trees with the dialect walker, and the names a binding or
// assignment target takes apart into.
import type * as acorn from 'acorn';
import { ancestor, simple } from 'acorn-walk';
import { dialectWalker } from './dialect-walker.ts';

// Visitors by node type, or by one of the walker's categories ("VariablePattern").
export type AncestorVisitors = Record<string, (node: any, state: unknown, ancestors: acorn.Node[]) => void>;
export type SimpleVisitors = Record<string, (node: any) => void>;

// Visits nodes after their children, with the chain of ancestors (the tree first, the
// node itself last).
export function walkAncestors(tree: acorn.Node, visitors: AncestorVisitors): void {
  (ancestor as (node: acorn.Node, visitors: AncestorVisitors, base: unknown) => void)(tree, visitors, dialectWalker);
}

// Visits nodes after their children; `overrides` replace walker functions of the dialect
// walker (to skip parts of the tree). The walker made with an overrides object is kept
// for the next walk with the same object, so callers pass constants.
export function walkSimple(tree: acorn.Node, visitors: SimpleVisitors, overrides?: Readonly<Record<string, unknown>>): void {
  let base: unknown = dialectWalker;
  if (overrides) {
    base = walkersWith.get(overrides);
    if (!base) walkersWith.set(overrides, (base = { ...dialectWalker, ...overrides }));
  }
  (simple as (node: acorn.Node, visitors: SimpleVisitors, base: unknown) => void)(tree, visitors, base);
}

const walkersWith = new WeakMap<object, unknown>();

export const skipNode = (): void => {};

export function isFunction(node: acorn.Node): node is acorn.Function {
  return node.type === 'FunctionDeclaration' || node.type === 'FunctionExpression' || node.type === 'ArrowFunctionExpression';
}

// The identifiers of a binding or assignment target: the target itself, the values and
// rest of an object pattern, the elements of an array pattern, a rest argument, the left
// side of a default. Anything else (a member expression, `mutable x`) contributes none.
export function patternIdentifiers(target: acorn.Node | null, into: acorn.Identifier[] = []): acorn.Identifier[] {
  if (!target) return into;
  const node = target as acorn.Pattern | acorn.Property;
  switch (node.type) {
    case 'Identifier':
      into.push(node);
      break;
    case 'ObjectPattern':
      for (const property of node.properties) {
        patternIdentifiers(property.type === 'Property' ? property.value : property, into);
      }
      break;
    case 'ArrayPattern':
      for (const element of node.elements) patternIdentifiers(element, into);
      break;
    case 'RestElement':
      patternIdentifiers(node.argument, into);
      break;
    case 'AssignmentPattern':
      patternIdentifiers(node.left, into);
      break;
  }
  return into;
}

// The innermost ancestor (the node itself excluded) that passes `test`, else the tree.
export function nearest(ancestors: readonly acorn.Node[], test: (node: acorn.Node) => boolean): acorn.Node {
  for (let i = ancestors.length - 2; i > 0; i--) {
    if (test(ancestors[i])) return ancestors[i];
  }
  return ancestors[0];
}
