// The notebook format, the cell transpiler and the runtime page's message protocol: what
// the editor and the runtime page import.
export * from './notebook.ts';
export * from './text.ts';
export * from './file-format.ts';
export * from './globals.ts';
export * from './dialect-walker.ts';
export * from './dialect-parser.ts';
export * from './cell-analysis.ts';
export * from './cache-path.ts';
export * from './runtime-layout.ts';
export * from './source-edits.ts';
export * from './module-imports.ts';
export * from './template-cells.ts';
export * from './typescript-cells.ts';
export * from './transpile-cell.ts';
export * from './runtime-protocol.ts';
