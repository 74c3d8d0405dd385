// `html`: HTML text with interpolated values and nodes. Called as html({raw: [text]})
// it renders a whole text, which is how interpreter cells of the "html" format show.
import { interpolate, parseWithNodes, single, templatePieces } from './templates.ts';

/** The cell builtin `html`. The typed text is taken as written (raw pieces). */
export function html(strings: TemplateStringsArray | { raw: readonly string[] }, ...values: unknown[]): Node {
  const { text, nodes } = interpolate(templatePieces(strings, true), values);
  return single(parseWithNodes(text, nodes), 'span');
}
