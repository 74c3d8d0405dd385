// The names the runtime page gives every cell, unless a cell defines the same name.
import type { Builtins } from '../runtime.ts';
import type { BuiltinContext } from './context.ts';
import { createDatabaseClient } from './database-client.ts';
import { dot } from './dot.ts';
import { FileAttachment } from './files.ts';
import { html } from './html.ts';
import { Inputs } from './inputs.ts';
import { createInterpreter } from './interpreter.ts';
import { createNotebookImports } from './notebook-imports.ts';
import { outputsDrawn } from '../outputs-drawn.ts';
// The style sheet stays with the page's own, so that TeX drawn later needs no sheet of its own.
import 'katex/katex.css';

/**
 * Markdown and TeX bring the page's two largest libraries (markdown-it, KaTeX): each loads
 * when a cell first asks for its name, not before the page can say hello, and cells that
 * do not use them draw meanwhile. A cell waits for the name as for any other input. The
 * load starts once the outputs drawn so far are on screen: the library's script, its
 * first typesetting and the fonts it asks for take longer than a frame, and would
 * otherwise hold back the frames that show the outputs of the other cells.
 */
function onFirstUse<T>(load: () => Promise<T>): () => Promise<T> {
  let loading: Promise<T> | null = null;
  return () => (loading ??= outputsDrawn().then(load));
}

const lazyTable: Record<string, () => Promise<unknown>> = {
  md: onFirstUse(() => import('./md.ts').then((module) => module.md)),
  tex: onFirstUse(() => import('./tex.ts').then((module) => module.tex)),
};

/** The global builtins; names that none provides fall back to the page's own globals. */
export function createBuiltins(context: BuiltinContext): Builtins {
  const table: Record<string, unknown> = {
    Inputs, html, dot, FileAttachment,
    DatabaseClient: createDatabaseClient(context),
    Interpreter: createInterpreter(context),
    // Imported notebooks see the same builtins, and may import notebooks in turn.
    ...createNotebookImports(() => builtins),
  };
  const builtins: Builtins = (name) => {
    if (Object.hasOwn(table, name)) return { value: table[name] };
    if (Object.hasOwn(lazyTable, name)) return { value: lazyTable[name]() };
    if (name in globalThis) return { value: (globalThis as Record<string, unknown>)[name] };
    return undefined;
  };
  return builtins;
}
