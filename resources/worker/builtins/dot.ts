// `dot`: Graphviz graphs, laid out by Graphviz compiled to WebAssembly and shown as
// inline SVG. The engine is a chunk of its own (its wasm travels inside it), loaded
// once, when the first graph is drawn, so pages without DOT cells never fetch it.
// Graphviz's default black ink and white page are re-coloured by the page's styles
// from the theme's variables, so a graph follows the notebook's theme, also after a
// theme change, while colours a graph names itself stay as written.
import type { Viz } from '@viz-js/viz';
import { templateText } from './templates.ts';

let engine: Promise<Viz> | undefined;

/** The Graphviz engine of this page, loaded on first use. */
export function graphviz(): Promise<Viz> {
  if (!engine) {
    const loading = import('@viz-js/viz').then((module) => module.instance());
    // A failed load (the chunk could not be fetched) is tried again by the next graph.
    loading.catch(() => {
      if (engine === loading) engine = undefined;
    });
    engine = loading;
  }
  return engine;
}

/** The cell builtin `dot`: the graph as an SVG element; a graph Graphviz rejects fails with Graphviz's message. */
export async function dot(strings: TemplateStringsArray | { raw: readonly string[] }, ...values: unknown[]): Promise<SVGSVGElement> {
  const source = templateText(strings, values);
  const viz = await graphviz();
  const result = viz.render(source, { format: 'svg' });
  if (result.status !== 'success') {
    const messages = result.errors.filter((e) => e.level !== 'warning').map((e) => e.message.trim());
    throw new Error(messages.length ? messages.join('\n') : 'Graphviz could not draw this graph');
  }
  const svg = new DOMParser().parseFromString(result.output, 'image/svg+xml').documentElement;
  if (!(svg instanceof SVGSVGElement)) throw new Error('Graphviz drew no SVG');
  const element = document.importNode(svg, true);
  element.classList.add('qv-dot');
  return element;
}

