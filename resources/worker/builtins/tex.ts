// `tex` and `tex.block`: TeX typeset by KaTeX; a formula KaTeX cannot read shows its
// error in place (KaTeX draws it), anything else wrong shows the source as written.
import katex from 'katex';
import 'katex/katex.css';
import { templateText } from './templates.ts';

function typeset(displayMode: boolean, strings: TemplateStringsArray | { raw: readonly string[] }, values: unknown[]): HTMLElement {
  const source = templateText(strings, values);
  const element = document.createElement(displayMode ? 'div' : 'span');
  element.className = displayMode ? 'qv-tex qv-tex-block' : 'qv-tex';
  try {
    katex.render(source, element, { displayMode, throwOnError: false });
  } catch {
    const pre = document.createElement('pre');
    pre.textContent = source;
    element.replaceChildren(pre);
  }
  return element;
}

/** The cell builtin `tex` (inline), with `tex.block` for display formulas. */
export const tex = Object.assign(
  (strings: TemplateStringsArray, ...values: unknown[]) => typeset(false, strings, values),
  { block: (strings: TemplateStringsArray, ...values: unknown[]) => typeset(true, strings, values) },
);
