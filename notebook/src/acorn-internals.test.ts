// What the cell parsers rely on of acorn and acorn-walk beyond their documented interfaces.
// When one of these fails after an upgrade, the dialect parser or the expression test of
// JavaScript cells must be adapted before the pin moves.
import { createRequire } from 'node:module';
import * as acorn from 'acorn';
import { base, simple, type SimpleVisitors } from 'acorn-walk';
import { describe, expect, it } from 'vitest';
import { AcornParser, BIND_NONE, SCOPE_ASYNC, SCOPE_FUNCTION, SCOPE_GENERATOR, tokContexts, type AcornInternals } from './acorn-internals.ts';

const require = createRequire(import.meta.url);
const tt = acorn.tokTypes;
const script: acorn.Options = { ecmaVersion: 13, sourceType: 'script', strict: true };

function parserAt(source: string, options: acorn.Options = script): AcornInternals {
  const parser = new AcornParser(options, source);
  parser.nextToken();
  return parser;
}

function thrown(action: () => unknown): SyntaxError & { pos?: number } {
  try {
    action();
  } catch (error) {
    expect(error).toBeInstanceOf(SyntaxError);
    return error as SyntaxError;
  }
  throw new Error('nothing thrown');
}

describe('the pinned versions', () => {
  it('are exactly acorn 8.19.2 and acorn-walk 8.3.5, in the package and in node_modules', () => {
    const rootPackage = require('../../package.json');
    expect(rootPackage.dependencies.acorn).toBe('8.19.2');
    expect(rootPackage.dependencies['acorn-walk']).toBe('8.3.5');
    expect(acorn.version).toBe('8.19.2');
    expect(require('acorn-walk/package.json').version).toBe('8.3.5');
  });
});

describe("acorn's parser internals", () => {
  it('has every member the parsers call or override', () => {
    const members = [
      'nextToken', 'next', 'eat', 'expect', 'isContextual', 'afterTrailingComma', 'unexpected', 'raise',
      'enterScope', 'startNode', 'finishNode', 'parseIdent', 'parseExpression', 'parseBlock', 'parseLiteral',
      'parseExprAtom', 'checkUnreserved', 'toAssignable', 'checkLValSimple', 'isSimpleAssignTarget',
      'inGeneratorContext', 'catchStackOverflow',
    ];
    const prototype = acorn.Parser.prototype as unknown as Record<string, unknown>;
    for (const member of members) expect(typeof prototype[member], member).toBe('function');
  });

  it('reads no token when constructed, then holds the current token in type, value, start and end', () => {
    const parser = new AcornParser(script, '  ab = {');
    expect(parser.type).toBe(tt.eof);
    parser.nextToken();
    expect([parser.type, parser.value, parser.start, parser.end]).toEqual([tt.name, 'ab', 2, 4]);
    parser.next();
    expect([parser.type, parser.start]).toEqual([tt.eq, 5]);
    expect(parser.eat(tt.eq)).toBe(true);
    expect(parser.type).toBe(tt.braceL);
    parser.next();
    expect([parser.type, parser.start]).toEqual([tt.eof, 8]);
  });

  it('starts tokenizing at the position given to the constructor', () => {
    const parser = new AcornParser(script, 'viewof x = 1', 6);
    parser.nextToken();
    expect([parser.type, parser.value, parser.start]).toEqual([tt.name, 'x', 7]);
  });

  it('reads keywords, `with` and contextual words as the token types the dialect tests', () => {
    const parser = parserAt('import with from as viewof');
    expect(parser.type).toBe(tt._import);
    parser.next();
    expect(parser.type).toBe(tt._with);
    parser.next();
    expect(parser.isContextual('from')).toBe(true);
    parser.next();
    expect(parser.isContextual('as')).toBe(true);
    parser.next();
    expect([parser.type, parser.value]).toEqual([tt.name, 'viewof']);
  });

  it('raises SyntaxErrors whose message ends with the line and UTF-16 column', () => {
    expect(thrown(() => parserAt('a\r\n😀b').raise(5, 'Some fault')).message).toBe('Some fault (2:2)');
    const error = thrown(() => parserAt('  x').unexpected());
    expect([error.message, error.pos]).toEqual(['Unexpected token (1:2)', 2]);
    expect(thrown(() => parserAt('x').unexpected(0)).message).toBe('Unexpected token (1:0)');
  });

  it('treats a function scope with the async and generator flags as such', () => {
    const parser = new AcornParser(script, 'x') as AcornInternals & Record<string, boolean>;
    expect([parser.inFunction, parser.inAsync, parser.inGenerator, parser.allowReturn]).toEqual([false, false, false, false]);
    parser.enterScope(SCOPE_FUNCTION | SCOPE_ASYNC | SCOPE_GENERATOR);
    expect([parser.inFunction, parser.inAsync, parser.inGenerator, parser.allowReturn]).toEqual([true, true, true, true]);
    parser.nextToken();
    expect(parser.parseExpression().type).toBe('Identifier');
  });

  it('parses one expression, a block and a literal at the current token', () => {
    const parser = parserAt('a, b; {c} "d"');
    expect(parser.parseExpression()).toMatchObject({ type: 'SequenceExpression', start: 0, end: 4 });
    expect(parser.eat(tt.semi)).toBe(true);
    expect(parser.parseBlock()).toMatchObject({ type: 'BlockStatement', start: 6, end: 9 });
    expect(parser.type).toBe(tt.string);
    expect(parser.parseLiteral(parser.value)).toMatchObject({ type: 'Literal', value: 'd', raw: '"d"', start: 10 });
    expect(parser.type).toBe(tt.eof);
  });

  it('builds nodes with startNode and finishNode', () => {
    const parser = parserAt('  q');
    const node = parser.startNode();
    node.id = parser.parseIdent();
    expect(parser.finishNode(node, 'Custom')).toMatchObject({ type: 'Custom', start: 2, end: 3, id: { name: 'q' } });
  });

  it('accepts a keyword in parseIdent and leaves it to checkUnreserved', () => {
    expect(thrown(() => parserAt('this').parseIdent()).message).toBe("Unexpected keyword 'this' (1:0)");
    expect(parserAt('this').parseIdent(true).name).toBe('this');
  });

  it('ends a list on a trailing comma with afterTrailingComma', () => {
    const parser = parserAt('}');
    expect(parser.afterTrailingComma(tt.braceR)).toBe(true);
    expect(parser.type).toBe(tt.eof);
  });

  it('rejects assignment targets of unknown node types with "Assigning to rvalue"', () => {
    const parser = parserAt('x');
    const odd = { type: 'ViewExpression', start: 0, end: 1 } as acorn.Node;
    expect(thrown(() => parser.toAssignable(odd, false)).message).toBe('Assigning to rvalue (1:0)');
    expect(thrown(() => parser.checkLValSimple(odd, BIND_NONE)).message).toBe('Assigning to rvalue (1:0)');
    expect(thrown(() => parser.checkLValSimple(odd, 1)).message).toBe('Binding rvalue (1:0)');
    expect(parser.isSimpleAssignTarget(odd)).toBe(false);
  });

  it('takes a brace after "=" for an expression brace, which the block context replaces', () => {
    const parser = parserAt('x = {');
    parser.next();
    parser.next();
    expect(parser.type).toBe(tt.braceL);
    expect(parser.context[parser.context.length - 1]).toBe(tokContexts.b_expr);
    expect([tokContexts.b_stat.token, tokContexts.b_stat.isExpr, tokContexts.b_expr.isExpr]).toEqual(['{', false, true]);
  });

  it('marks the context of a function token with its generator flag', () => {
    const parser = parserAt('(function* () {');
    while (parser.type !== tt.braceL) parser.next();
    parser.next();
    const functions = parser.context.filter((context) => context.token === 'function');
    expect(functions.map((context) => context.generator)).toEqual([true]);
  });

  // The dialect plugin works by overriding these methods; acorn must keep calling them
  // through `this` where the dialect needs them.
  it('calls the overridable methods on the paths the dialect changes', () => {
    const calls: string[] = [];
    const Spy = class extends AcornParser {
      override parseExprAtom(...args: Parameters<AcornInternals['parseExprAtom']>) {
        calls.push(`parseExprAtom ${this.value}`);
        return super.parseExprAtom(...args);
      }
      override checkUnreserved(ref: { start: number; end: number; name: string }) {
        calls.push(`checkUnreserved ${ref.name}`);
        super.checkUnreserved(ref);
      }
      override toAssignable(node: acorn.Node | null, isBinding?: boolean, refDestructuringErrors?: unknown) {
        if (node?.type === 'Identifier') calls.push(`toAssignable ${(node as acorn.Identifier).name} ${!!isBinding}`);
        return super.toAssignable(node, isBinding, refDestructuringErrors);
      }
      override checkLValSimple(expr: acorn.Node, bindingType?: number, checkClashes?: unknown) {
        calls.push(`checkLValSimple ${(expr as acorn.Identifier).name} ${bindingType ?? BIND_NONE}`);
        super.checkLValSimple(expr, bindingType, checkClashes);
      }
      override isSimpleAssignTarget(expr: acorn.Node) {
        calls.push(`isSimpleAssignTarget ${(expr as acorn.Identifier).name}`);
        return super.isSimpleAssignTarget(expr);
      }
    };
    const run = (source: string) => {
      calls.length = 0;
      const parser = new Spy(script, source);
      parser.nextToken();
      parser.parseExpression();
      return calls;
    };
    expect(run('a = 1')).toEqual(expect.arrayContaining(['parseExprAtom a', 'toAssignable a false', 'checkLValSimple a 0']));
    expect(run('a++')).toContain('checkLValSimple a 0');
    expect(run('[(a)] = b')).toContain('isSimpleAssignTarget a');
    expect(run('({a})')).toContain('checkUnreserved a');
    expect(run('function (p) {}')).toContain('checkUnreserved p');
    expect(run('(p) => 1')).toContain('toAssignable p true');
    expect(run('async (p) => 1')).toContain('toAssignable p true');
    expect(run('x.y')).toEqual(['parseExprAtom x', 'checkUnreserved x']);
  });

  it('reads the token after `yield` by inGeneratorContext', () => {
    let asked = 0;
    const Spy = class extends AcornParser {
      override inGeneratorContext() {
        asked++;
        return true;
      }
    };
    const parser = new Spy(script, 'yield /=a/');
    parser.nextToken();
    parser.next();
    expect(asked).toBeGreaterThan(0);
    expect(parser.type).toBe(tt.regexp);
  });

  it('turns an exhausted stack into a SyntaxError at the current token, and nothing else', () => {
    const parser = parserAt('a b');
    parser.next();
    const overflow = () => {
      const deeper = (): number => deeper() + 1;
      return deeper();
    };
    expect(thrown(() => parser.catchStackOverflow(overflow)).message).toBe('Not enough stack space to parse input (1:2)');
    expect(() => parser.catchStackOverflow(() => { throw new TypeError('other'); })).toThrow(TypeError);
    expect(parser.catchStackOverflow(() => 7)).toBe(7);
  });

  it('rejects syntax after ECMAScript 2022 at version 13', () => {
    expect(thrown(() => acorn.parse('/a/v', script)).message).toBe('Invalid regular expression flag (1:1)');
    expect(() => acorn.parse('/a/v', { ecmaVersion: 'latest' })).not.toThrow();
  });
});

describe('getLineInfo', () => {
  const rows: [string, string, number, [number, number]][] = [
    ['LF', 'a\nbc', 3, [2, 1]],
    ['CR LF as one break', 'a\r\nbc', 4, [2, 1]],
    ['lone CR', 'a\rbc', 3, [2, 1]],
    ['U+2028', 'a\u2028bc', 3, [2, 1]],
    ['U+2029', 'a\u2029bc', 3, [2, 1]],
    ['astral characters as two units', '😀😀x', 4, [1, 4]],
  ];
  it.each(rows)('%s', (_, input, offset, [line, column]) => {
    expect(acorn.getLineInfo(input, offset)).toMatchObject({ line, column });
  });
});

describe("acorn-walk's base walker", () => {
  it("walks a dynamic import's options, which the dialect walker must not", () => {
    const tree = acorn.parse('import(s, {with: {type: t}})', { ecmaVersion: 'latest', sourceType: 'module' });
    const names: string[] = [];
    simple(tree, { Identifier: (node) => names.push(node.name) });
    expect(names).toEqual(['s', 't']);
  });

  it('has no walker for "Import" nodes and walks no "injections"', () => {
    expect((base as Record<string, unknown>).Import).toBeUndefined();
    const declaration = { type: 'ImportDeclaration', specifiers: [], injections: [{ type: 'Nope' }], source: { type: 'Literal' } };
    expect(() => simple(declaration as unknown as acorn.Node, {})).not.toThrow();
  });

  it('visits after the children, the do-while condition before the body, identifier patterns as VariablePattern', () => {
    const tree = acorn.parse('do { a } while (b); let [c] = d', { ecmaVersion: 13 });
    const seen: string[] = [];
    const visitors = {
      Identifier: (node: acorn.Identifier) => seen.push(node.name),
      VariablePattern: (node: acorn.Identifier) => seen.push(`pattern ${node.name}`),
      DoWhileStatement: () => seen.push('do'),
    };
    simple(tree, visitors as SimpleVisitors<unknown>);
    expect(seen).toEqual(['b', 'a', 'do', 'pattern c', 'd']);
  });
});
