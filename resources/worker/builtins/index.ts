// The names the runtime page gives every cell, unless a cell defines the same name.
import type { Builtins } from '../runtime.ts';
import type { BuiltinContext } from './context.ts';
import { createDatabaseClient } from './database-client.ts';
import { dot } from './dot.ts';
import { FileAttachment } from './files.ts';
import { html } from './html.ts';
import { Inputs } from './inputs.ts';
import { createInterpreter } from './interpreter.ts';
import { md } from './md.ts';
import { createNotebookImports } from './notebook-imports.ts';
import { tex } from './tex.ts';

/** The global builtins; names that none provides fall back to the page's own globals. */
export function createBuiltins(context: BuiltinContext): Builtins {
  const table: Record<string, unknown> = {
    Inputs, md, html, tex, dot, FileAttachment,
    DatabaseClient: createDatabaseClient(context),
    Interpreter: createInterpreter(context),
    // Imported notebooks see the same builtins, and may import notebooks in turn.
    ...createNotebookImports(() => builtins),
  };
  const builtins: Builtins = (name) => {
    if (Object.hasOwn(table, name)) return { value: table[name] };
    if (name in globalThis) return { value: (globalThis as Record<string, unknown>)[name] };
    return undefined;
  };
  return builtins;
}
