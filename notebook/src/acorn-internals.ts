// The members of acorn's parser that the cell parsers extend or call. acorn does not
// export them, so acorn is pinned to one exact version and acorn-internals.test.ts
// checks each of them: an upgrade that changes one fails there first.
import * as acorn from 'acorn';

// A node while acorn builds it: open to every field.
export type Building = acorn.Node & Record<string, any>;

export interface AcornInternals {
  input: string;
  type: acorn.TokenType;
  value: any;
  start: number;
  end: number;
  context: TokContext[];
  nextToken(): void;
  next(ignoreEscapeSequenceInKeyword?: boolean): void;
  eat(type: acorn.TokenType): boolean;
  expect(type: acorn.TokenType): void;
  isContextual(name: string): boolean;
  afterTrailingComma(type: acorn.TokenType, notNext?: boolean): boolean;
  unexpected(pos?: number): never;
  raise(pos: number, message: string): never;
  enterScope(flags: number): void;
  startNode(): Building;
  finishNode<T extends acorn.Node>(node: Building, type: string): T;
  parseIdent(liberal?: boolean): acorn.Identifier;
  parseExpression(forInit?: boolean, refDestructuringErrors?: unknown): acorn.Expression;
  parseBlock(createNewLexicalScope?: boolean, node?: Building, exitStrict?: boolean): acorn.BlockStatement;
  parseLiteral(value: unknown): acorn.Literal;
  parseExprAtom(refDestructuringErrors?: unknown, forInit?: boolean, forNew?: boolean): acorn.Expression;
  checkUnreserved(ref: { start: number; end: number; name: string }): void;
  toAssignable(node: acorn.Node | null, isBinding?: boolean, refDestructuringErrors?: unknown): acorn.Node;
  checkLValSimple(expr: acorn.Node, bindingType?: number, checkClashes?: unknown): void;
  isSimpleAssignTarget(expr: acorn.Node): boolean;
  inGeneratorContext(): boolean;
  // Runs `f`, turning an exhausted call stack into a SyntaxError at the current token.
  catchStackOverflow<T>(f: () => T): T;
}

// An entry of the tokenizer's context stack: what the tokenizer believes it is inside of.
export interface TokContext {
  readonly token: string;
  readonly isExpr: boolean;
  readonly generator: boolean;
}

// The tokenizer's contexts, exported by acorn without a type.
export const tokContexts = (acorn as unknown as { tokContexts: Record<'b_stat' | 'b_expr', TokContext> }).tokContexts;

// acorn's parser with its internal members visible; constructing it does not read a token.
export const AcornParser = acorn.Parser as unknown as new (
  options: acorn.Options,
  input: string,
  startPos?: number,
) => AcornInternals;

// acorn's scope flags (scope stack) and binding kinds (checkLVal*).
export const SCOPE_FUNCTION = 2;
export const SCOPE_ASYNC = 4;
export const SCOPE_GENERATOR = 8;
export const BIND_NONE = 0;
