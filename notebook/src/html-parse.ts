// The HTML parser of the notebook reader outside a browser: parse5's tree. Pages read with
// the browser's own parser instead (html-parse.browser.ts); both parse as the HTML standard
// says, with scripting off.
import { parse } from 'parse5';
import type { DefaultTreeAdapterTypes } from 'parse5';
import type { HtmlParse } from './html-tree.ts';

type Node = DefaultTreeAdapterTypes.Node;

export const parseHtml: HtmlParse<Node> = (text) => ({
  root: parse(text, { scriptingEnabled: false }),
  childNodes: (node) => ('childNodes' in node ? node.childNodes : []),
  localName: (node) => ('tagName' in node ? node.tagName : null),
  textData: (node) => (node.nodeName === '#text' ? (node as DefaultTreeAdapterTypes.TextNode).value : null),
  attribute: (element, name) => ('attrs' in element ? element.attrs.find((a) => a.name === name && a.prefix === undefined)?.value : undefined),
});
