// The tree walker of every cell analysis: acorn-walk's base walker, taught the dialect's
// view and mutable references.
import { base, type RecursiveVisitors } from 'acorn-walk';

type Visit = (node: any, state: unknown, callback: (node: any, state: unknown, override?: string) => void) => void;

const walkName: Visit = (node, state, c) => c(node.id, state, 'Identifier');
const ignore: Visit = () => {};
const importSourceOnly: Visit = (node, state, c) => c(node.source, state, 'Expression');

/**
 * acorn-walk's base walker, where `viewof x` and `mutable x` walk their name as an
 * identifier, legacy "Import" callee nodes are not entered, and a dynamic import walks
 * only its specifier, never its options. Like the base walker it walks an import
 * declaration's `specifiers` and `source` only, so a dialect import's `injections` are
 * never reached.
 */
export const dialectWalker: RecursiveVisitors<any> = {
  ...base,
  ViewExpression: walkName,
  MutableExpression: walkName,
  Import: ignore,
  ImportExpression: importSourceOnly,
} as RecursiveVisitors<any>;
