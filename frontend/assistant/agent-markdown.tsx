// The Markdown of the conversation: the agent's replies as rendered text, the user's
// prompts as bubbles on the right.
import MarkdownIt from 'markdown-it';
import { memo, useMemo, type MouseEvent } from 'react';
import { openLink } from '../shared/open-link.ts';

/**
 * The page's one renderer. Raw HTML stays text, single line breaks do not break the line,
 * bare addresses stay text, and typographic replacements and smart quotes apply.
 */
export const agentMarkdown = new MarkdownIt('default', { html: false, linkify: false, breaks: false, typographer: true });

// A link in a reply must never navigate the editor page: it opens in the default
// browser, through the shell's opener of "_blank" links.
const renderLinkOpen = agentMarkdown.renderer.rules.link_open ?? ((tokens, index, options, _env, self) => self.renderToken(tokens, index, options));
agentMarkdown.renderer.rules.link_open = (tokens, index, options, env, self) => {
  tokens[index].attrSet('target', '_blank');
  tokens[index].attrSet('rel', 'noreferrer noopener');
  return renderLinkOpen(tokens, index, options, env, self);
};

/**
 * The classes of rendered text: spaced paragraphs, bold headings, indented lists, tables
 * and code blocks, and links that look like links (the base styles remove their colour).
 */
export const markdownClass = [
  '[&_p]:my-[1em] [&_p:first-child]:mt-0 [&_p:last-child]:mb-0',
  '[&_:is(h1,h2,h3,h4,h5,h6)]:font-bold',
  '[&_:is(ol,ul)]:pl-6 [&_ol]:list-decimal [&_ul]:list-disc',
  '[&_:is(td,th)]:px-2 [&_:is(td,th):first-child]:pl-0 [&_:is(td,th):last-child]:pr-0',
  '[&_pre]:my-[1em] [&_pre]:bg-white [&_pre]:rounded [&_pre]:border [&_pre]:border-gray-200 [&_pre]:text-xs [&_pre]:p-2 [&_pre]:whitespace-pre-wrap',
  '[&_a]:underline [&_a]:cursor-pointer',
].join(' ');

export const userBubbleClass = 'rounded-2xl py-2 px-4 ml-auto max-w-fit bg-blue-500 text-white';

export interface AgentMarkdownProps {
  readonly value: string;
  readonly role: string;
}

/** One text part; rendered again only when its text or role changes. */
export const AgentMarkdown = memo(function AgentMarkdown({ value, role }: AgentMarkdownProps) {
  const html = useMemo(() => agentMarkdown.render(value), [value]);
  return (
    <div
      className={role === 'assistant' ? markdownClass : `${markdownClass} ${userBubbleClass}`}
      onClick={openClickedLink}
      dangerouslySetInnerHTML={{ __html: html }}
    />
  );
});

function openClickedLink(event: MouseEvent<HTMLElement>): void {
  const link = (event.target as Element).closest('a[href]');
  if (!link) return;
  event.preventDefault();
  openLink((link as HTMLAnchorElement).href);
}
