// The look of cell code editors: outlines that follow the cell's focus and dirty classes,
// and the token classes of the highlighter (coloured by cell-syntax.css).
import { EditorView } from '@codemirror/view';
import { syntaxHighlighting } from '@codemirror/language';
import { tags, tagHighlighter } from '@lezer/highlight';
import './cell-syntax.css';

/** The editor's theme; the cell view puts "cell-autofocus" and "cell-dirty" on the cell around it. */
export const cellEditorTheme = EditorView.theme({
  '.cell-autofocus &': {
    outlineStyle: 'var(--tw-outline-style)',
    outlineColor: 'var(--color-gray-300)',
    outlineWidth: '2px',
  },
  '.cell-dirty.cell-autofocus &': { outlineColor: 'var(--color-gray-500)' },
  '&': { borderRadius: 'var(--radius-md)' },
  '.cm-scroller': { font: 'inherit', marginRight: '18px' },
  '.cm-gutters': {
    borderRight: 'none',
    backgroundColor: 'transparent',
    borderTopLeftRadius: 'var(--radius-md)',
    borderBottomLeftRadius: 'var(--radius-md)',
  },
  '.cm-activeLineGutter': { background: 'none' },
  '&.cm-focused': { outlineColor: 'var(--color-blue-300)' },
  '.cell-dirty &.cm-focused': { outlineColor: 'var(--color-blue-500)' },
  '&.cm-focused .cm-activeLineGutter': { backgroundColor: 'var(--color-blue-200)' },
});

/** Highlight tags to the "tok-*" classes of the page's style rules. */
export const cellHighlighter = tagHighlighter([
  { tag: tags.link, class: 'tok-link' },
  { tag: [tags.heading, tags.strong], class: 'tok-strong' },
  { tag: tags.emphasis, class: 'tok-emphasis' },
  { tag: [tags.keyword, tags.typeName], class: 'tok-keyword' },
  { tag: tags.atom, class: 'tok-atom' },
  { tag: [tags.bool, tags.escape, tags.number], class: 'tok-literal' },
  { tag: [tags.string, tags.regexp], class: 'tok-string' },
  { tag: tags.comment, class: 'tok-comment' },
  { tag: tags.invalid, class: 'tok-invalid' },
  { tag: tags.variableName, class: 'tok-variable' },
  { tag: [tags.definition(tags.variableName), tags.className, tags.propertyName], class: 'tok-definition' },
  { tag: tags.meta, class: 'tok-meta' },
]);

/** Syntax highlighting by `cellHighlighter`. */
export const cellSyntaxHighlighting = syntaxHighlighting(cellHighlighter);
