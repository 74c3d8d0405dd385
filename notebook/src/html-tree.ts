// What the notebook reader needs of a parsed HTML document, whichever parser made it.

/** A document tree as the reader walks it. */
export interface HtmlTree<N> {
  /** The document. */
  readonly root: N;
  /** A node's children in document order; a template's contents are not among them. */
  childNodes(node: N): ArrayLike<N>;
  /** An element's local name ("script"); null for a node that is no element. */
  localName(node: N): string | null;
  /** A text node's text; null for any other node. */
  textData(node: N): string | null;
  /** The value of an element's attribute of this name and no namespace. */
  attribute(element: N, name: string): string | undefined;
}

/** Parses a document text as the HTML standard says, with scripting off; never fails. */
export type HtmlParse<N> = (text: string) => HtmlTree<N>;
