import * as acorn from 'acorn';
import { simple, type SimpleVisitors } from 'acorn-walk';
import { describe, expect, it } from 'vitest';
import { dialectWalker } from './dialect-walker.ts';
import { parseDialectCell } from './dialect-parser.ts';

function visited(tree: acorn.Node, types: string[]): string[] {
  const seen: string[] = [];
  const visitors: Record<string, (node: any) => void> = {};
  for (const type of types) {
    visitors[type] = (node) => seen.push(`${type} ${node.name ?? node.imported?.name ?? ''}@${node.start}`);
  }
  simple(tree, visitors as SimpleVisitors<unknown>, dialectWalker);
  return seen;
}

describe('dialectWalker', () => {
  it('walks the name of a view or mutable reference as an identifier, after which the reference itself', () => {
    const body = parseDialectCell('x = viewof a + mutable b.c').body!;
    expect(visited(body, ['Identifier', 'ViewExpression', 'MutableExpression'])).toEqual([
      'Identifier a@11',
      'ViewExpression @4',
      'Identifier b@23',
      'MutableExpression @15',
    ]);
  });

  it('walks an import through its specifiers and source, never its injections', () => {
    const body = parseDialectCell('import {a, b as c} with {d, e} from "nb"').body!;
    expect(visited(body, ['ImportSpecifier', 'Identifier', 'Literal'])).toEqual([
      'ImportSpecifier a@8',
      'ImportSpecifier b@11',
      'Literal @36',
    ]);
  });

  it('walks a dynamic import specifier but not its options', () => {
    const tree = acorn.parse('import(s, {with: {type: t}})', { ecmaVersion: 'latest', sourceType: 'module' });
    expect(visited(tree, ['Identifier', 'ObjectExpression'])).toEqual(['Identifier s@7']);
  });

  it('walks past a legacy Import callee without entering it', () => {
    const callee = { type: 'Import', start: 0, end: 6, source: { type: 'Identifier', name: 'z', start: 7, end: 8 } };
    const tree = { type: 'CallExpression', start: 0, end: 9, callee, arguments: [] };
    expect(visited(tree as unknown as acorn.Node, ['Import', 'Identifier', 'CallExpression'])).toEqual(['Import @0', 'CallExpression @0']);
  });

  it('walks a do-while condition before its body', () => {
    const body = parseDialectCell('{do { a } while (b)}').body!;
    expect(visited(body, ['Identifier'])).toEqual(['Identifier b@17', 'Identifier a@6']);
  });
});
