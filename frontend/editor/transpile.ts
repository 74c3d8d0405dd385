// The one place where the editor reaches the cell transpiler of the notebook package.
export { transpileCell, type TranspiledCell, type TranspileOptions } from '@quorvalent/notebook';
