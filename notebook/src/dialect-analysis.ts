// What a dialect cell's body reads from outside, and the rules it must keep: no
// "arguments" outside a function, assignments only to its own names, fixed names for the
// runtime's file, database, secret and notification features.
import type * as acorn from 'acorn';
import type { DialectName } from './dialect-parser.ts';
import { dialectGlobals } from './globals.ts';
import { collectScopes, isDeclared, visitAssignmentTargets, type ScopeTable } from './scope-table.ts';
import { patternIdentifiers, skipNode, walkAncestors, walkSimple } from './tree-walks.ts';

type Raise = (pos: number, message: string) => never;

export interface DialectAnalysis {
  readonly async: boolean;
  readonly generator: boolean;
  readonly references: DialectName[];
}

const featureCalls = ['FileAttachment', 'DatabaseClient', 'Secret', 'NotificationClient'];

// Analyses the body of a cell that is neither empty nor an import; faults go to `raise`
// with the position of the node at fault.
export function analyseDialectBody(body: acorn.Node, raise: Raise): DialectAnalysis {
  const scopes = collectScopes(body, isLexicalScope);
  const references = findUses(body, scopes, raise);
  checkAssignments(body, scopes, raise);
  checkFeatureCalls(body, references, raise);
  return { ...topLevelFlags(body), references };
}

// Blocks and for loops hold their let and const names. Unlike strict JavaScript, a switch
// or a class static block has none of its own, and a function or class declaration inside
// a block belongs to the enclosing function.
const lexicalScopes = new Set(['BlockStatement', 'ForStatement', 'ForInStatement', 'ForOfStatement']);
const isLexicalScope = (node: acorn.Node) => lexicalScopes.has(node.type);

function findUses(body: acorn.Node, scopes: ScopeTable, raise: Raise): DialectName[] {
  const references: DialectName[] = [];
  const use = (node: acorn.Identifier, _state: unknown, ancestors: acorn.Node[]) => {
    const parent = ancestors[ancestors.length - 2];
    // The name of `viewof x` or `mutable x` is not a use of x: the prefixed node is.
    if (parent && (parent.type === 'ViewExpression' || parent.type === 'MutableExpression')) return;
    if (node.name === 'undefined' || isDeclared(node.name, ancestors, scopes)) return;
    if (node.name === 'arguments') raise(node.start, 'arguments is not allowed');
    if (!dialectGlobals.has(node.name)) references.push(node);
  };
  const prefixed = (node: DialectName) => {
    references.push(node);
  };
  walkAncestors(body, {
    Identifier: use,
    VariablePattern: use,
    ViewExpression: prefixed,
    MutableExpression: prefixed,
  });
  return references;
}

function checkAssignments(body: acorn.Node, scopes: ScopeTable, raise: Raise): void {
  visitAssignmentTargets(body, (target, ancestors) => {
    for (const identifier of patternIdentifiers(target)) {
      if (!isDeclared(identifier.name, ancestors, scopes)) {
        raise(identifier.start, `Assignment to constant variable ${identifier.name}`);
      }
    }
  });
}

function checkFeatureCalls(body: acorn.Node, references: readonly DialectName[], raise: Raise): void {
  const referenced = new Set<acorn.Node>(references);
  for (const feature of featureCalls) {
    walkSimple(body, {
      CallExpression(node: acorn.CallExpression) {
        const callee = node.callee;
        if (callee.type !== 'Identifier' || callee.name !== feature || !referenced.has(callee)) return;
        if (node.arguments.length !== 1 || !isFixedString(node.arguments[0])) {
          raise(node.start, `${feature} requires a single literal string argument`);
        }
      },
    });
  }
}

function isFixedString(node: acorn.Node): boolean {
  if (node.type === 'Literal') return typeof (node as acorn.Literal).value === 'string';
  return node.type === 'TemplateLiteral' && (node as acorn.TemplateLiteral).expressions.length === 0;
}

// Awaits and yields outside every nested function (methods and accessors are functions).
function topLevelFlags(body: acorn.Node): { async: boolean; generator: boolean } {
  let async = false;
  let generator = false;
  walkSimple(
    body,
    {
      AwaitExpression() {
        async = true;
      },
      ForOfStatement(node: acorn.ForOfStatement) {
        if (node.await) async = true;
      },
      YieldExpression() {
        generator = true;
      },
    },
    outsideFunctions,
  );
  return { async, generator };
}

const outsideFunctions = { Function: skipNode };
