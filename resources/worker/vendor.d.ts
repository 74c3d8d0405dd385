// Types of the rendering libraries that the runtime page takes from the system's
// packages (KaTeX and d3-dsv ship without their own declarations there).
declare module 'katex' {
  interface KatexOptions {
    displayMode?: boolean;
    throwOnError?: boolean;
    output?: 'html' | 'mathml' | 'htmlAndMathml';
  }
  const katex: { render(tex: string, element: HTMLElement, options?: KatexOptions): void };
  export default katex;
}

declare module 'katex/katex.css';

declare module 'd3-dsv' {
  type Row = Record<string, unknown>;
  type Rows = Row[] & { columns: string[] };
  export function csvParse(text: string, row?: (row: Record<string, string>) => unknown): Rows;
  export function tsvParse(text: string, row?: (row: Record<string, string>) => unknown): Rows;
  export function csvParseRows(text: string, row?: (row: string[]) => unknown): unknown[][];
  export function tsvParseRows(text: string, row?: (row: string[]) => unknown): unknown[][];
  export function csvFormat(rows: readonly object[], columns?: readonly string[]): string;
  export function csvFormatRows(rows: readonly unknown[][]): string;
  export function autoType<T extends object>(row: T): T;
}
