// The HTML parser of the notebook reader in a page: the browser's own (a document parsed
// as HTML has scripting off), which leaves parse5 out of the page's script. It parses as
// the HTML standard says, as parse5 does outside a browser (html-parse.ts).
import type { HtmlParse } from './html-tree.ts';

export const parseHtml: HtmlParse<Node> = (text) => ({
  root: new DOMParser().parseFromString(text, 'text/html'),
  childNodes: (node) => node.childNodes,
  localName: (node) => (node.nodeType === Node.ELEMENT_NODE ? (node as Element).localName : null),
  textData: (node) => (node.nodeType === Node.TEXT_NODE ? (node as Text).data : null),
  // Only attributes without a namespace: those of foreign elements such as "xlink:href" have one.
  attribute: (element, name) => (element as Element).getAttributeNS(null, name) ?? undefined,
});
