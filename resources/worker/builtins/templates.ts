// Tagged templates that build DOM: interpolated nodes are put in as placeholder
// comments, the text is parsed, and each placeholder is swapped for its node.

/** The template's pieces: the cooked ones for a real template, the raw ones for {raw: [...]}. */
export function templatePieces(strings: TemplateStringsArray | { raw: readonly string[] } | readonly string[], raw: boolean): readonly string[] {
  if (!Array.isArray(strings)) return (strings as { raw: readonly string[] }).raw;
  const template = strings as unknown as TemplateStringsArray;
  return raw && template.raw ? template.raw : template;
}

/** The raw text of a template with its values written in as text. */
export function templateText(strings: TemplateStringsArray | { raw: readonly string[] }, values: readonly unknown[]): string {
  const pieces = templatePieces(strings, true);
  let text = pieces[0] ?? '';
  for (let i = 1; i < pieces.length; i++) text += String(values[i - 1]) + pieces[i];
  return text;
}

/** The text of a template with nodes replaced by placeholders, and those nodes. */
export function interpolate(pieces: readonly string[], values: readonly unknown[]): { text: string; nodes: Node[] } {
  const nodes: Node[] = [];
  let text = pieces[0] ?? '';
  const put = (value: unknown): string => {
    if (value instanceof Node) {
      nodes.push(value);
      return `<!--qv:${nodes.length - 1}-->`;
    }
    if (Array.isArray(value)) return value.map(put).join('');
    return value === null || value === undefined ? '' : String(value);
  };
  for (let i = 1; i < pieces.length; i++) text += put(values[i - 1]) + pieces[i];
  return { text, nodes };
}

/** Parses HTML text and swaps the placeholders for their nodes. */
export function parseWithNodes(text: string, nodes: readonly Node[]): DocumentFragment {
  const template = document.createElement('template');
  template.innerHTML = text;
  const fragment = template.content;
  if (nodes.length) {
    const walker = document.createTreeWalker(fragment, NodeFilter.SHOW_COMMENT);
    const found: Comment[] = [];
    while (walker.nextNode()) found.push(walker.currentNode as Comment);
    for (const comment of found) {
      const match = /^qv:(\d+)$/.exec(comment.data);
      const node = match && nodes[Number(match[1])];
      if (node) comment.replaceWith(node);
    }
  }
  return document.importNode(fragment, true) as DocumentFragment;
}

/** One node for a fragment: its only element, or a wrapper around all of it. */
export function single(fragment: DocumentFragment, wrapper: string): Node {
  const meaningful = [...fragment.childNodes].filter((n) => !(n.nodeType === Node.TEXT_NODE && !n.textContent!.trim()));
  if (meaningful.length === 1 && meaningful[0].nodeType === Node.ELEMENT_NODE) return meaningful[0];
  const element = document.createElement(wrapper);
  element.append(fragment);
  return element;
}
