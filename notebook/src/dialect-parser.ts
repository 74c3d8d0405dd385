// The parser of the dialect's cells: one value per cell, optionally named, with the
// `viewof` and `mutable` prefixes and imports from other notebooks.
import * as acorn from 'acorn';
import { dialectGlobals } from './globals.ts';
import { analyseDialectBody } from './dialect-analysis.ts';
import { AcornParser, BIND_NONE, SCOPE_ASYNC, SCOPE_FUNCTION, SCOPE_GENERATOR, tokContexts } from './acorn-internals.ts';

/** `viewof name`: the view of the cell `name`. */
export interface ViewExpression extends acorn.Node {
  readonly type: 'ViewExpression';
  readonly id: acorn.Identifier;
}

/** `mutable name`: the mutable value of the cell `name`. */
export interface MutableExpression extends acorn.Node {
  readonly type: 'MutableExpression';
  readonly id: acorn.Identifier;
}

/** One name of a dialect import list. Without `as`, `local` is the very node `imported`. */
export interface DialectImportSpecifier extends acorn.Node {
  readonly type: 'ImportSpecifier';
  readonly view: boolean;
  readonly mutable: boolean;
  readonly imported: acorn.Identifier;
  readonly local: acorn.Identifier;
}

/** `import {…} with {…} from "…"`: `injections` is present only when a `with` list is written. */
export interface DialectImportDeclaration extends acorn.Node {
  readonly type: 'ImportDeclaration';
  readonly specifiers: readonly DialectImportSpecifier[];
  readonly injections?: readonly DialectImportSpecifier[];
  readonly source: acorn.Literal & { readonly value: string };
}

/** A name a dialect cell defines or reads from another cell. */
export type DialectName = acorn.Identifier | ViewExpression | MutableExpression;

/** What the transpiler needs to know of one dialect cell. */
export interface DialectCell {
  /** The cell's name, or null for an unnamed cell. */
  readonly id: DialectName | null;
  /** Null for an empty cell, else the import, the block or the expression. */
  readonly body: DialectImportDeclaration | acorn.BlockStatement | acorn.Expression | null;
  /** An `await` or `for await` outside every nested function. */
  readonly async: boolean;
  /** A `yield` outside every nested function. */
  readonly generator: boolean;
  /** The names read from outside, one entry per occurrence, in walk order. */
  readonly references: readonly DialectName[];
}

/**
 * Parses one dialect cell; every fault of the source is a thrown SyntaxError whose
 * message ends with " (line:column)".
 */
export function parseDialectCell(source: string): DialectCell {
  const parser = new DialectParser(dialectOptions, source);
  // Deeply nested blocks can exhaust the stack while parsing or walking the tree.
  return parser.catchStackOverflow(() => parser.parseCell());
}

// ECMAScript 2022, strict code throughout; the cell is parsed as the body of an async
// generator function (see parseCell), so await, yield and return are allowed at its top.
const dialectOptions: acorn.Options = { ecmaVersion: 13, sourceType: 'script', strict: true };

const tt = acorn.tokTypes;

type Prefix = 'viewof' | 'mutable';

function isPrefix(value: unknown): value is Prefix {
  return value === 'viewof' || value === 'mutable';
}

interface Token {
  readonly type: acorn.TokenType;
  readonly start: number;
}

class DialectParser extends AcornParser {
  parseCell(): DialectCell {
    this.enterScope(SCOPE_FUNCTION | SCOPE_ASYNC | SCOPE_GENERATOR);
    this.nextToken();
    let id: DialectName | null = null;
    let body: DialectCell['body'] = null;
    if (this.type === tt._import && this.peek(1)[0]?.type !== tt.parenL) {
      body = this.parseDialectImport();
    } else if (this.type !== tt.eof && this.type !== tt.semi) {
      let deciding: acorn.TokenType | undefined = this.type;
      if (this.type === tt.name) {
        const prefixed = isPrefix(this.value);
        const ahead = this.peek(prefixed ? 2 : 1);
        if (prefixed && ahead[0] && ahead[0].type !== tt.name) this.unexpectedToken(ahead[0]);
        deciding = ahead[prefixed ? 1 : 0]?.type;
        if (deciding === tt.eq) {
          id = this.parseCellName();
          this.next();
          deciding = this.type;
        }
      }
      if (deciding === tt.braceL) {
        // After "=" the tokenizer took the brace for an object literal's; it opens a block,
        // so what follows a statement in it is read as at the start of a statement.
        if (this.type === tt.braceL) this.context[this.context.length - 1] = tokContexts.b_stat;
        body = this.parseBlock();
      } else {
        body = this.parseExpression();
      }
      if (!id && (body.type === 'FunctionExpression' || body.type === 'ClassExpression') && body.id) {
        id = body.id;
      }
    }
    this.eat(tt.semi);
    if (this.type !== tt.eof) this.unexpected();

    if (id) {
      const name = id.type === 'Identifier' ? id : id.id;
      this.checkReservedName(name);
    }
    if (body === null) return { id, body, async: false, generator: false, references: [] };
    if (body.type === 'ImportDeclaration') {
      const references = (body.injections ?? []).map((injection) => injection.imported);
      return { id, body, async: false, generator: false, references };
    }
    return { id, body, ...analyseDialectBody(body, (pos, message) => this.raise(pos, message)) };
  }

  // `name`, `viewof name` or `mutable name` before the "=" of a named cell.
  private parseCellName(): DialectName {
    if (!isPrefix(this.value)) return this.parseIdent();
    return this.parsePrefixed();
  }

  // `viewof name` or `mutable name`; the current token is the prefix.
  private parsePrefixed(): ViewExpression | MutableExpression {
    const node = this.startNode();
    const prefix: Prefix = this.value;
    this.next();
    // A keyword is read as a name so that checkUnreserved reports "Unexpected keyword".
    node.id = this.parseIdent();
    return this.finishNode(node, prefix === 'viewof' ? 'ViewExpression' : 'MutableExpression');
  }

  private parseDialectImport(): DialectImportDeclaration {
    const node = this.startNode();
    this.next();
    node.specifiers = this.parseSpecifierList();
    if (this.eat(tt._with)) node.injections = this.parseSpecifierList();
    if (!this.isContextual('from')) this.unexpected();
    this.next();
    if (this.type !== tt.string) this.unexpected();
    node.source = this.parseLiteral(this.value);
    return this.finishNode(node, 'ImportDeclaration');
  }

  private parseSpecifierList(): DialectImportSpecifier[] {
    const list: DialectImportSpecifier[] = [];
    const locals = new Set<string>();
    this.expect(tt.braceL);
    while (!this.eat(tt.braceR)) {
      if (list.length > 0) {
        this.expect(tt.comma);
        if (this.afterTrailingComma(tt.braceR)) break;
      }
      const specifier = this.parseSpecifier();
      if (locals.has(specifier.local.name)) {
        this.raise(specifier.local.start, `Identifier '${specifier.local.name}' has already been declared`);
      }
      locals.add(specifier.local.name);
      list.push(specifier);
    }
    return list;
  }

  private parseSpecifier(): DialectImportSpecifier {
    const node = this.startNode();
    node.view = this.value === 'viewof' && this.type === tt.name;
    node.mutable = this.value === 'mutable' && this.type === tt.name;
    if (node.view || node.mutable) this.next();
    node.imported = this.parseImportName();
    node.local = this.isContextual('as') ? (this.next(), this.parseImportName()) : node.imported;
    return this.finishNode(node, 'ImportSpecifier');
  }

  private parseImportName(): acorn.Identifier {
    const name = this.parseIdent();
    this.checkReservedName(name);
    return name;
  }

  private checkReservedName(name: acorn.Identifier): void {
    if (dialectGlobals.has(name.name) || name.name === 'arguments') {
      this.raise(name.start, `Identifier '${name.name}' is reserved`);
    }
  }

  // The next `count` tokens after the current one, read by a tokenizer of their own so
  // that this parser's state is untouched. Fewer come back when the input cannot be
  // tokenized that far; the parse itself then meets and reports the fault.
  private peek(count: number): Token[] {
    const tokens: Token[] = [];
    try {
      const lookahead = new AcornParser(dialectOptions, this.input, this.end);
      lookahead.nextToken();
      while (tokens.length < count) {
        tokens.push({ type: lookahead.type, start: lookahead.start });
        if (lookahead.type === tt.eof) break;
        lookahead.next();
      }
    } catch (error) {
      if (!(error instanceof SyntaxError)) throw error;
    }
    return tokens;
  }

  private unexpectedToken(token: Token): never {
    this.raise(token.start, token.type === tt.eof ? 'Unexpected end of input' : 'Unexpected token');
  }

  // ---- overrides of acorn's parser ----

  override unexpected(pos?: number): never {
    const at = pos ?? this.start;
    this.raise(at, this.type === tt.eof && at === this.start ? 'Unexpected end of input' : 'Unexpected token');
  }

  // Anywhere an expression may start, the two words are prefixes, never names.
  override parseExprAtom(refDestructuringErrors?: unknown, forInit?: boolean, forNew?: boolean): acorn.Expression {
    if (this.type === tt.name && isPrefix(this.value)) return this.parsePrefixed() as unknown as acorn.Expression;
    return super.parseExprAtom(refDestructuringErrors, forInit, forNew);
  }

  // Binding names, shorthand properties, labels of break and continue, and import names
  // all pass here; property names after "." and object keys do not.
  override checkUnreserved(ref: { start: number; end: number; name: string }): void {
    if (isPrefix(ref.name)) this.raise(ref.start, `Unexpected keyword '${ref.name}'`);
    super.checkUnreserved(ref);
  }

  override toAssignable(node: acorn.Node | null, isBinding?: boolean, refDestructuringErrors?: unknown): acorn.Node {
    if (node && (node.type === 'ViewExpression' || node.type === 'MutableExpression')) {
      if (isBinding) this.raise(node.start, `Unexpected keyword '${prefixOf(node)}'`);
      if (node.type === 'MutableExpression') return node;
    }
    return super.toAssignable(node, isBinding, refDestructuringErrors);
  }

  override checkLValSimple(expr: acorn.Node, bindingType: number = BIND_NONE, checkClashes?: unknown): void {
    if (expr.type === 'MutableExpression' && bindingType === BIND_NONE) return;
    super.checkLValSimple(expr, bindingType, checkClashes);
  }

  override isSimpleAssignTarget(expr: acorn.Node): boolean {
    return expr.type === 'MutableExpression' || super.isSimpleAssignTarget(expr);
  }

  // The cell itself is a generator, so `yield /re/` at its top level reads a regular
  // expression as it would inside a generator function.
  override inGeneratorContext(): boolean {
    for (let i = this.context.length - 1; i >= 1; i--) {
      if (this.context[i].token === 'function') return this.context[i].generator;
    }
    return true;
  }
}

function prefixOf(node: acorn.Node): Prefix {
  return node.type === 'ViewExpression' ? 'viewof' : 'mutable';
}
