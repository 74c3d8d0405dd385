// The language of Markdown cells: CommonMark with highlighted fenced code, HTML tag
// completion, pasted URLs as links, Markdown bracket closing and the Markdown keys.
import { LanguageDescription, LanguageSupport } from '@codemirror/language';
import { Prec } from '@codemirror/state';
import { keymap } from '@codemirror/view';
import { markdown, markdownKeymap } from '@codemirror/lang-markdown';
import { markdownCommandKeymap } from './markdown-commands.ts';

// Each is loaded and built the first time a fenced block names it.
const javascript = (options: { jsx?: boolean; typescript?: boolean }) => async () =>
  (await import('@codemirror/lang-javascript')).javascript(options);
const fencedCodeLanguages = [
  LanguageDescription.of({ name: 'JavaScript', alias: ['js'], load: javascript({}) }),
  LanguageDescription.of({ name: 'TypeScript', alias: ['ts'], load: javascript({ typescript: true }) }),
  LanguageDescription.of({ name: 'JSX', load: javascript({ jsx: true }) }),
  LanguageDescription.of({ name: 'TSX', load: javascript({ jsx: true, typescript: true }) }),
  LanguageDescription.of({ name: 'HTML', load: async () => (await import('@codemirror/lang-html')).html() }),
  LanguageDescription.of({ name: 'Python', alias: ['py'], load: async () => (await import('@codemirror/lang-python')).python() }),
];

/** The characters that get their closing partner typed with them in Markdown. */
export const markdownBrackets: readonly string[] = ['(', '[', '{', '<', "'", '"', '`', '*', '_', '~'];

const base = markdown({ codeLanguages: fencedCodeLanguages, addKeymap: false });

/** Markdown for cell editors; built once and shared by every Markdown cell. */
export const markdownSupport = new LanguageSupport(base.language, [
  base.support,
  base.language.data.of({ closeBrackets: { brackets: markdownBrackets } }),
  // Above the cell keymap, so that Mod-k is the link and not the kill, and Enter continues lists.
  Prec.high(keymap.of([...markdownKeymap, ...markdownCommandKeymap])),
]);
