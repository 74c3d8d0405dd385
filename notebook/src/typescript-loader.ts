// The TypeScript compiler, loaded on first use: it is most of the editor's code, and a
// notebook without TypeScript cells never loads it. Kept apart from the cells' compiling
// so that what only starts the load, or waits for it, needs nothing else.
import type TypeScript from 'typescript';
import { loadedAtFirstUse } from './first-use.ts';

const compiler = loadedAtFirstUse<typeof TypeScript>(
  'the TypeScript compiler',
  () => import('typescript').then((module) => (module as { default?: typeof TypeScript }).default ?? module),
  (load) => new CompilerLoading(load),
);

/**
 * Starts loading the TypeScript compiler, once; resolves when TypeScript cells compile,
 * rejects when the compiler could not be loaded (they then fail with that error).
 */
export function loadTypeScript(): Promise<void> {
  return compiler.load();
}

/**
 * Thrown for a TypeScript cell while the compiler is still loading: the cell is not at
 * fault, and compiles once `loaded` settles.
 */
export class CompilerLoading extends Error {
  readonly loaded: Promise<void>;

  constructor(loaded: Promise<void>) {
    super('the TypeScript compiler is still loading');
    this.name = 'CompilerLoading';
    this.loaded = loaded;
  }
}

/** The loaded compiler; starts the load when it has not begun, and throws `CompilerLoading` until it is there. */
export function typeScriptCompiler(): typeof TypeScript {
  return compiler.get();
}
