// The one place where the editor reaches the cell transpiler of the notebook package.
//
// TEMPORARY ADAPTER: the transpiler is not in the notebook package yet. Until it is,
// `transpileCell` below throws, so the runtime update shows every cell as a failed cell
// and attached-file names avoid only the reserved names. Connecting it means replacing
// everything below this comment with:
//
//   export { transpileCell, type TranspiledCell, type TranspileOptions } from '@quorvalent/notebook';
import type { Cell } from '@quorvalent/notebook';

/** One cell turned into the function the runtime page runs, with the names it reads and defines. */
export interface TranspiledCell {
  readonly body: string;
  readonly inputs: readonly string[];
  readonly outputs?: readonly string[];
  readonly output?: string;
  readonly autodisplay: boolean;
  readonly autoview?: boolean;
  readonly automutable?: boolean;
}

/** Options of `transpileCell`; both false when absent. */
export interface TranspileOptions {
  readonly resolveLocalImports?: boolean;
  readonly resolveFiles?: boolean;
}

/** Transpiles one cell (stand-in: the transpiler is not built yet). */
export function transpileCell(cell: Cell, options?: TranspileOptions): TranspiledCell {
  void cell;
  void options;
  throw new Error('transpileCell is not built yet');
}
