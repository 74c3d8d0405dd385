// `md`: Markdown with interpolated values and nodes, rendered by markdown-it.
import MarkdownIt from 'markdown-it';
import { interpolate, parseWithNodes, templatePieces } from './templates.ts';

const markdown = new MarkdownIt({ html: true, linkify: true });

/** The cell builtin `md`. */
export function md(strings: TemplateStringsArray | { raw: readonly string[] }, ...values: unknown[]): HTMLElement {
  const { text, nodes } = interpolate(templatePieces(strings, false), values);
  const element = document.createElement('div');
  element.className = 'qv-md';
  element.append(parseWithNodes(markdown.render(text), nodes));
  return element;
}
