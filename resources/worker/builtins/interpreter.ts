// `Interpreter`: Node.js, Python and R cells. A run reads the cell's cached output
// when there is one (and it is newer than `since`, when given); otherwise it asks
// the editor to run the interpreter, which writes the output to the same path.
import { cachePath } from '@quorvalent/notebook/cache-path';
import { AttachedFile, fetchCached, fetchFile } from './files.ts';
import { underRoot, type BuiltinContext } from './context.ts';

/** The options the transpiler writes into an interpreter call. */
export interface InterpreterOptions {
  id?: number;
  format?: string;
  since?: string;
}

// Cached outputs of these formats are ".bin" files served without their type.
const formatTypes: Readonly<Record<string, string>> = {
  svg: 'image/svg+xml', png: 'image/png', jpeg: 'image/jpeg', gif: 'image/gif', webp: 'image/webp',
  xml: 'application/xml', json: 'application/json', text: 'text/plain', html: 'text/html',
  csv: 'text/csv', tsv: 'text/tab-separated-values',
};

/**
 * An interpreter's output file. A new Python cell reads its output as JSON, so a first
 * `print("hello")` fails to parse: the error says what happened and how to show the text.
 */
class InterpreterOutput extends AttachedFile {
  override async json(): Promise<unknown> {
    const text = await this.text();
    try {
      return JSON.parse(text);
    } catch (error) {
      const detail = error instanceof Error ? ` (${error.message})` : '';
      throw new SyntaxError(`The output is not JSON${detail}; set the cell's format to text to show it as text`);
    }
  }
}

/** Makes the cell builtin `Interpreter`. */
export function createInterpreter(context: BuiltinContext) {
  return function Interpreter(mode: string, options: InterpreterOptions = {}) {
    return {
      /** Runs (or reads the cached output of) a program; answers its output file. */
      async run(source: string): Promise<AttachedFile> {
        const { id, format, since } = options;
        const path = await cachePath(mode, format, String(source));
        const href = underRoot(path);
        const type = format === undefined ? undefined : formatTypes[format];
        const cached = await fetchCached(href, since);
        if (cached) {
          if (typeof id === 'number' && cached.date) context.cacheDate(id, cached.date);
          return new InterpreterOutput(path, href, type, cached.blob);
        }
        await context.request('interpret', { cellId: id });
        const response = await fetchFile(href, path);
        return new InterpreterOutput(path, href, type, await response.blob());
      },
    };
  };
}
