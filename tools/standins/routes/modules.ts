// Routes of this stand-in service. Each route answers one method and path as the real
// service does; see tools/standins/README.md.
//
// Published notebooks: "/@owner/name.js" is the notebook file notebooks/@owner/name.html
// compiled into a notebook module (resources/worker/notebook-modules.md), read afresh
// at every request. Every answer, a missing notebook's too, carries the CORS header,
// since the runtime page loads modules from its own origin.
import { readFile } from 'node:fs/promises';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import type { Route, StandinResponse } from '../core.ts';

/** The folder of the published notebooks (found when first asked for: pages in a test's DOM import this file too). */
export function notebookFolder(): string {
  return fileURLToPath(new URL('../notebooks/', import.meta.url));
}

const cors = { 'access-control-allow-origin': '*' };

function notFound(what: string): StandinResponse {
  return { status: 404, headers: { ...cors, 'content-type': 'text/plain; charset=utf-8' }, body: `${what} not found` };
}

// "@owner/name", segments of letters, digits, "_", "-" and "." that are not all dots.
function notebookName(path: string): string | undefined {
  const name = path.slice(1, -'.js'.length);
  return /^@?[\w-][\w.-]*(\/[\w-][\w.-]*)*$/.test(name) ? name : undefined;
}

async function notebookModule(path: string): Promise<StandinResponse> {
  const name = notebookName(path);
  let text: string | undefined;
  if (name) text = await readFile(join(notebookFolder(), `${name}.html`), 'utf8').catch(() => undefined);
  if (text === undefined) return notFound(`notebook ${path.slice(1, -3)}`);
  return { headers: { ...cors, 'content-type': 'text/javascript; charset=utf-8' }, body: await compileNotebook(text) };
}

/** The notebook module of a notebook file's text. */
export async function compileNotebook(text: string): Promise<string> {
  // Loaded when first asked for: the transpiler brings the TypeScript compiler along, and
  // reads the settings module, which outside Vite a resolve hook of our own serves.
  await import('virtual:settings').catch(() => import('../../../scripts/lib/settings-hook.ts'));
  const { deserializeNotebook } = await import('../../../notebook/src/file-format.ts');
  const { transpileCell } = await import('../../../notebook/src/transpile-cell.ts');
  await (await import('../../../notebook/src/typescript-cells.ts')).loadTypeScript();
  const cells = deserializeNotebook(text).cells.map((cell) => {
    try {
      return transpileCell(cell, { resolveLocalImports: true });
    } catch (error) {
      if (!(error instanceof SyntaxError)) throw error;
      return { body: `() => { throw new SyntaxError(${JSON.stringify(error.message)}); }`, inputs: [] };
    }
  });
  return `export default ${JSON.stringify({ version: 1, cells })};\n`;
}

export const routes: Route[] = [
  { method: 'GET', path: /^\/.+\.js$/, handle: (request) => notebookModule(request.path) },
  { method: 'GET', path: /^\//, handle: (request) => notFound(request.path) },
];
