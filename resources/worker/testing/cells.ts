// Cells in the transpiled shape that the editor sends, written by hand for tests.
import type { RuntimeCellForm as Transpiled } from '@quorvalent/notebook/runtime-protocol';
import { transpileCell } from '../../../notebook/src/transpile-cell.ts';
import { normalizeCell } from '../../../notebook/src/notebook.ts';
import { loadTypeScript } from '../../../notebook/src/typescript-cells.ts';

// `transpiled` compiles TypeScript cells too, at once.
await loadTypeScript();

/** An "insert" action. */
export function insert(id: number, cell: Transpiled, nextId: number | null = null, mode = 'js') {
  return { type: 'insert', id, nextId, mode, author: 'user', inputs: [], outputs: [], autodisplay: false, ...cell };
}

/** A "modify" action. */
export function modify(id: number, cell: Transpiled) {
  return { type: 'modify', id, inputs: [], outputs: [], autodisplay: false, ...cell };
}

/** A JavaScript expression cell: `(inputs) => { return (expression) }`, displayed. */
export function expression(text: string, inputs: string[] = [], output?: string): Transpiled {
  return { body: `(${inputs.join(',')}) => {\nreturn (\n${text}\n)\n}`, inputs, outputs: [], output, autodisplay: true };
}

/** A JavaScript program cell that declares `outputs`. */
export function program(text: string, inputs: string[], outputs: string[]): Transpiled {
  return { body: `(${inputs.join(',')}) => {\n${text}\nreturn {${outputs.join(',')}};\n}`, inputs, outputs, autodisplay: false };
}

/** A dialect cell `name = expression`. */
export function named(name: string, text: string, inputs: string[] = []): Transpiled {
  return { body: `function ${name}(${inputs.join(',')}){return(\n${text}\n)}`, inputs, output: name, autodisplay: true };
}

/** The body the editor sends for a cell whose source does not parse. */
export function syntaxError(message: string): Transpiled {
  return { body: `() => { throw new SyntaxError(${JSON.stringify(message)}); }` };
}

/** A template cell (md, html, tex, dot): `tag\`text\``. */
export function template(tag: string, text: string, inputs: string[] = []): Transpiled {
  const tagName = tag.split('.')[0];
  const all = [tagName, ...inputs.filter((i) => i !== tagName)];
  return { body: `(${all.join(',')}) => {\nreturn (\n${tag}\`${text}\`\n)\n}`, inputs: all, outputs: [], autodisplay: text !== '' };
}

/** An expression cell that counts its runs in `globalThis.runs[key]`. */
export function counted(key: string, text: string, inputs: string[] = [], output?: string): Transpiled {
  const count = `(globalThis.runs ??= {})[${JSON.stringify(key)}] = (globalThis.runs[${JSON.stringify(key)}] ?? 0) + 1;`;
  return { body: `(${inputs.join(',')}) => {\n${count}\nreturn (\n${text}\n)\n}`, inputs, outputs: [], output, autodisplay: true };
}

/** A cell of the mode as the editor's transpiler makes it (update actions resolve local imports). */
export function transpiled(id: number, mode: string, value: string): Transpiled {
  const cell = transpileCell(normalizeCell({ id, mode, value }), { resolveLocalImports: true });
  return { ...cell, inputs: [...cell.inputs], outputs: cell.outputs && [...cell.outputs] };
}
