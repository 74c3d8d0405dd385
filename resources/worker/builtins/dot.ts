// `dot`: Graphviz graphs. No Graphviz engine ships with this page, so the graph's
// source is shown as written, marked as such, until one does.
import { templatePieces } from './templates.ts';

/** The cell builtin `dot`. */
export function dot(strings: TemplateStringsArray | { raw: readonly string[] }, ...values: unknown[]): HTMLElement {
  const pieces = templatePieces(strings, true);
  let source = pieces[0] ?? '';
  for (let i = 1; i < pieces.length; i++) source += String(values[i - 1]) + pieces[i];
  const pre = document.createElement('pre');
  pre.className = 'qv-dot';
  pre.title = 'Graphviz is not available here: the graph is shown as its source';
  pre.textContent = source;
  return pre;
}
