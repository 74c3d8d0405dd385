// Module imports of cells. A cell body runs as a plain function, where import declarations
// are not allowed, so every static import becomes one leading line that awaits dynamic
// imports; "npm:" and "jsr:" specifiers become addresses on public module CDNs, and
// "quorvalent:" ones (or imports typed "quorvalent") import another notebook through the
// runtime page's module system.
import type * as acorn from 'acorn';
import { settings } from 'virtual:settings';
import { findReferences } from './cell-analysis.ts';
import type { SourceEdits } from './source-edits.ts';
import { walkSimple } from './tree-walks.ts';

/** Options of the transpiler; both false when absent. */
export interface TranspileOptions {
  /** Resolve local specifiers and `import.meta.url` against `document.baseURI` where the body runs. */
  readonly resolveLocalImports?: boolean;
  /** Resolve the first argument of every `FileAttachment` call where the body runs. */
  readonly resolveFiles?: boolean;
}

/** The address an import specifier loads: npm, jsr and notebook specifiers resolved, any other unchanged. */
export function resolveSpecifier(specifier: string): string {
  if (specifier.startsWith('npm:')) return resolveNpm(specifier.slice('npm:'.length));
  if (specifier.startsWith('jsr:')) return `${settings.jsrCdnOrigin}/jsr/${specifier.slice('jsr:'.length)}`;
  if (specifier.startsWith('quorvalent:')) {
    return `${settings.notebookModuleOrigin}/${specifier.slice('quorvalent:'.length)}.js?v=4`;
  }
  return specifier;
}

/** True for specifiers relative to the page: "./…", "../…" and "/…". */
export function isLocalSpecifier(specifier: string): boolean {
  return specifier.startsWith('./') || specifier.startsWith('../') || specifier.startsWith('/');
}

/** Whether an expression is a fixed text (see `staticStringValue`). */
export function isStaticString(node: acorn.Node): boolean {
  return staticStringValue(node) !== undefined;
}

/**
 * The value of a fixed text (a string literal, a template of fixed texts, or two fixed
 * texts joined by "+"), or undefined when the expression is none.
 */
export function staticStringValue(node: acorn.Node): string | undefined {
  switch (node.type) {
    case 'Literal': {
      const literal = node as acorn.Literal;
      const quote = literal.raw?.[0];
      return (quote === '"' || quote === "'") && typeof literal.value === 'string' ? literal.value : undefined;
    }
    case 'TemplateLiteral': {
      const template = node as acorn.TemplateLiteral;
      let value = template.quasis[0].value.cooked ?? undefined;
      for (let i = 0; value !== undefined && i < template.expressions.length; i++) {
        const substitution = staticStringValue(template.expressions[i]);
        const cooked = template.quasis[i + 1].value.cooked;
        value = substitution === undefined || cooked == null ? undefined : value + substitution + cooked;
      }
      return value;
    }
    case 'BinaryExpression': {
      const binary = node as acorn.BinaryExpression;
      if (binary.operator !== '+') return undefined;
      const left = staticStringValue(binary.left);
      const right = left === undefined ? undefined : staticStringValue(binary.right);
      return right === undefined ? undefined : left + right;
    }
    default:
      return undefined;
  }
}

/**
 * Removes the import declarations of a parsed cell and inserts at offset 0 the one line
 * that loads them all; appends the runtime's names to `inputs` for a notebook import.
 * Throws a SyntaxError for a namespace import of a notebook.
 */
export function rewriteStaticImports(
  edits: SourceEdits,
  tree: acorn.Node,
  inputs: string[],
  options: TranspileOptions = {},
): void {
  if (tree.type !== 'Program') return;
  const input = edits.input;
  const bindings: { pattern: string; expression: string }[] = [];
  for (const statement of (tree as acorn.Program).body) {
    if (statement.type !== 'ImportDeclaration') continue;
    edits.delete(statement.start, statement.end + (input[statement.end] === '\n' ? 1 : 0));
    const specifier = String(statement.source.value);
    const resolved = resolveSpecifier(specifier);
    const named = statement.specifiers.filter((s) => s.type !== 'ImportNamespaceSpecifier');
    const namespace = statement.specifiers.find((s) => s.type === 'ImportNamespaceSpecifier');
    if (isNotebookImport(statement, specifier)) {
      if (namespace) throw new SyntaxError('quorvalent namespace imports are not supported');
      addInput(inputs, '__qvjs_runtime');
      addInput(inputs, '__qvjs_observer');
      bindings.push({ pattern: namedPattern(named), expression: notebookImport(resolved, named) });
      continue;
    }
    const address = resolveLocalImports(options) && isLocalSpecifier(resolved)
      ? `new URL(${JSON.stringify(resolved)}, document.baseURI)`
      : JSON.stringify(resolved);
    const attributes = statement.attributes ?? [];
    const load = attributes.length === 0
      ? `import(${address})`
      : `import(${address}, {with: {${input.slice(attributes[0].start, attributes[attributes.length - 1].end)}}})`;
    // `import x, * as ns` binds two names to one module: two bindings, loaded once by the page.
    if (namespace) bindings.push({ pattern: namespace.local.name, expression: load });
    if (named.length > 0 || !namespace) {
      bindings.push({ pattern: namedPattern(named), expression: named.length > 0 ? load + existenceChecks(named) : load });
    }
  }
  if (bindings.length === 0) return;
  const line = bindings.length === 1
    ? `const ${bindings[0].pattern} = await ${bindings[0].expression};`
    : `const [${bindings.map((b) => b.pattern).join(', ')}] = await Promise.all([${bindings.map((b) => b.expression).join(', ')}]);`;
  edits.insertLeft(0, line + '\n');
}

/**
 * Resolves dynamic imports and `import.meta.resolve` calls of fixed texts in place, and
 * with `resolveLocalImports` replaces `import.meta.url` by `document.baseURI`.
 */
export function rewriteDynamicImports(edits: SourceEdits, tree: acorn.Node, options: TranspileOptions = {}): void {
  // Both need the keyword, which no escape can spell, followed by "(" or "." with only
  // white space or comments between: without that there is nothing to walk for.
  if (!dynamicImportText.test(edits.input)) return;
  const local = resolveLocalImports(options);
  const resolvedText = (node: acorn.Node) => {
    const value = staticStringValue(node);
    if (value === undefined) return undefined;
    const resolved = resolveSpecifier(value);
    return local && isLocalSpecifier(resolved)
      ? `new URL(${JSON.stringify(resolved)}, document.baseURI).href`
      : JSON.stringify(resolved);
  };
  walkSimple(tree, {
    ImportExpression(node: acorn.ImportExpression) {
      const text = resolvedText(node.source);
      if (text !== undefined) edits.replaceRight(node.source.start, node.source.end, text);
    },
    CallExpression(node: acorn.CallExpression) {
      if (!isImportMeta(node.callee, 'resolve') || node.arguments.length === 0) return;
      const text = resolvedText(node.arguments[0]);
      if (text !== undefined) edits.replaceRight(node.start, node.end, text);
    },
    MemberExpression(node: acorn.MemberExpression) {
      if (local && isImportMeta(node, 'url')) edits.replaceRight(node.start, node.end, 'document.baseURI');
    },
  });
}

/**
 * Resolves the first argument of every call of the cell's undeclared `FileAttachment`
 * against the address of the module, which is `document.baseURI` where a body runs with
 * `resolveLocalImports` (a function body cannot read `import.meta`).
 */
export function rewriteFileAttachments(edits: SourceEdits, tree: acorn.Node, options: TranspileOptions = {}): void {
  const callees = new Set<acorn.Node>(findReferences(tree, { filterReference: (node) => node.name === 'FileAttachment' }));
  const base = resolveLocalImports(options) ? 'document.baseURI' : 'import.meta.url';
  walkSimple(tree, {
    CallExpression(node: acorn.CallExpression) {
      if (!callees.has(node.callee) || node.arguments.length === 0) return;
      const argument = node.arguments[0];
      edits.insertLeft(argument.start, 'new URL(').insertRight(argument.end, `, ${base}).href`);
    },
  });
}

const dynamicImportText = /import\s*[(./]/;

/** The name under which the runtime page knows an imported notebook variable: "viewof$x" is "viewof x", "a$$b" is "a$b". */
export function decodeImportName(name: string): string {
  return name.replace(/\$+/g, (run) => (run.length === 1 ? ' ' : run.slice(1)));
}

type NamedSpecifier = acorn.ImportSpecifier | acorn.ImportDefaultSpecifier;

const pinnedVersions = new Map([
  ['@duckdb/duckdb-wasm', '@1.29.0'],
  ['apache-arrow', '@17.0.0'],
]);

const defaultEntries = new Map([
  ['mermaid', '/dist/mermaid.esm.min.mjs/+esm'],
  ['echarts', '/dist/echarts.esm.min.js/+esm'],
  ['jquery-ui', '/dist/jquery-ui.js/+esm'],
  ['deck.gl', '/dist.min.js/+esm'],
  ['react-dom', '/client/+esm'],
]);

function resolveNpm(rest: string): string {
  const pieces = rest.split('/');
  const packageLength = rest.startsWith('@') ? 2 : 1;
  const packagePart = pieces.slice(0, packageLength).join('/');
  const path = pieces.length > packageLength ? '/' + pieces.slice(packageLength).join('/') : '';
  const at = packagePart.indexOf('@', 1);
  const name = at < 0 ? packagePart : packagePart.slice(0, at);
  const range = at < 0 ? '' : packagePart.slice(at);
  const version = range || (pinnedVersions.get(name) ?? '');
  let file: string;
  if (path === '') file = defaultEntries.get(name) ?? '/+esm';
  else if (/\.\w+$/.test(path) || path.endsWith('/') || path.endsWith('/+esm')) file = path;
  else file = path + '/+esm';
  return `${settings.npmCdnOrigin}/npm/${name}${version}${file}`;
}

function resolveLocalImports(options: TranspileOptions): boolean {
  return options.resolveLocalImports === true;
}

// A "type" attribute decides when there is one; else the scheme of the specifier does.
function isNotebookImport(declaration: acorn.ImportDeclaration, specifier: string): boolean {
  const type = (declaration.attributes ?? []).find((attribute) => importName(attribute.key) === 'type');
  if (type) return type.value.value === 'quorvalent';
  return specifier.startsWith('quorvalent:');
}

function addInput(inputs: string[], name: string): void {
  if (!inputs.includes(name)) inputs.push(name);
}

// The name an identifier or a quoted export name stands for.
function importName(node: acorn.Identifier | acorn.Literal): string {
  return node.type === 'Identifier' ? node.name : String(node.value);
}

function importedName(specifier: NamedSpecifier): string {
  return specifier.type === 'ImportDefaultSpecifier' ? 'default' : importName(specifier.imported);
}

// "{a, b: c}": a quoted export name is written as a quoted key.
function namedPattern(specifiers: readonly NamedSpecifier[]): string {
  const entries = specifiers.map((specifier) => {
    const imported = importedName(specifier);
    const quoted = specifier.type === 'ImportSpecifier' && specifier.imported.type === 'Literal';
    if (!quoted && imported === specifier.local.name) return imported;
    return `${quoted ? JSON.stringify(imported) : imported}: ${specifier.local.name}`;
  });
  return `{${entries.join(', ')}}`;
}

function existenceChecks(specifiers: readonly NamedSpecifier[]): string {
  const checks = specifiers.map((specifier) => {
    const name = importedName(specifier);
    return `\n  if (!(${JSON.stringify(name)} in module)) throw new SyntaxError(\`export '${templateText(name)}' not found\`);`;
  });
  return `.then((module) => {${checks.join('')}\n  return module;\n})`;
}

function notebookImport(resolved: string, specifiers: readonly NamedSpecifier[]): string {
  const lines = [
    `(import(${JSON.stringify(resolved)}).then((_) => {`,
    '  const observers = {};',
    '  const module = __qvjs_runtime.module(_.default);',
    '  const main = __qvjs_runtime.module();',
  ];
  for (const specifier of specifiers) {
    const name = importedName(specifier);
    const decoded = decodeImportName(name);
    const observer = /^[\p{ID_Start}$_][\p{ID_Continue}$\u200c\u200d]*$/u.test(name)
      ? `observers.${name}`
      : `observers[${JSON.stringify(name)}]`;
    lines.push(
      `  if (!module.defines(${JSON.stringify(decoded)})) throw new SyntaxError(\`export '${templateText(decoded)}' not found\`);`,
      `  main.variable(${observer} = __qvjs_observer()).import(${JSON.stringify(decoded)}, module);`,
    );
  }
  lines.push('  return observers;', '}))');
  return lines.join('\n');
}

// A text as the inside of a template literal, with no substitution: unchanged for names.
function templateText(text: string): string {
  return JSON.stringify(text).slice(1, -1).replace(/`/g, '\\`').replace(/\$\{/g, '$\\{');
}

function isImportMeta(node: acorn.Node, property: string): boolean {
  if (node.type !== 'MemberExpression') return false;
  const member = node as acorn.MemberExpression;
  return (
    member.object.type === 'MetaProperty' &&
    member.object.meta.name === 'import' &&
    !member.computed &&
    member.property.type === 'Identifier' &&
    member.property.name === property
  );
}
