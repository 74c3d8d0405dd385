// @vitest-environment jsdom
// Replies as Markdown: raw HTML stays text, typography applies, links open in the default
// browser and never navigate the page, and a part renders again only when it changes.
import { act, useState } from 'react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { render } from '../shared/testing/render.tsx';
import { AgentMarkdown, agentMarkdown } from './agent-markdown.tsx';
import { click } from './testing/panel.ts';

const opened = vi.hoisted(() => [] as string[]);
vi.mock('../shared/open-link.ts', () => ({ openLink: (address: string) => void opened.push(address) }));

let unmount: (() => Promise<void>) | undefined;
afterEach(async () => {
  await unmount?.();
  unmount = undefined;
  opened.length = 0;
  vi.restoreAllMocks();
});

async function show(value: string, role = 'assistant') {
  const view = await render(<AgentMarkdown value={value} role={role} />);
  unmount = view.unmount;
  return view.container.firstElementChild as HTMLElement;
}

describe('AgentMarkdown', () => {
  it.each([
    ['raw HTML is shown as text', 'a <b>bold</b> <img src=x onerror=alert(1)> claim', '<p>a &lt;b&gt;bold&lt;/b&gt; &lt;img src=x onerror=alert(1)&gt; claim</p>\n'],
    ['smart quotes and replacements', '"quoted" and it\'s -- (c)...', '<p>“quoted” and it’s – ©…</p>\n'],
    ['a single line break does not break the line', 'one\ntwo', '<p>one\ntwo</p>\n'],
    ['bare addresses stay text', 'see https://example.org now', '<p>see https://example.org now</p>\n'],
    ['a script link is not a link', '[x](javascript:alert(1))', '<p>[x](javascript:alert(1))</p>\n'],
    ['links open in a new window without a referrer', '[site](https://example.org/a)', '<p><a href="https://example.org/a" target="_blank" rel="noreferrer noopener">site</a></p>\n'],
  ])('%s', async (_name, value, html) => {
    const block = await show(value);
    expect(block.innerHTML).toBe(html);
  });

  it('a link click opens the address externally and leaves the page where it is', async () => {
    const before = location.href;
    const block = await show('Read [the docs](https://example.org/docs?q=1) **now**.');
    const event = new MouseEvent('click', { bubbles: true, cancelable: true });
    block.querySelector('a')!.dispatchEvent(event);
    expect(event.defaultPrevented).toBe(true);
    expect(opened).toEqual(['https://example.org/docs?q=1']);
    expect(location.href).toBe(before);
    // Clicks elsewhere in the text are left alone.
    await click(block.querySelector('strong')!);
    expect(opened).toHaveLength(1);
  });

  it('a prompt is a bubble on the right; a reply is not', async () => {
    expect((await show('hi', 'user')).className).toContain('rounded-2xl py-2 px-4 ml-auto max-w-fit bg-blue-500 text-white');
    await unmount!();
    unmount = undefined;
    expect((await show('hi', 'assistant')).className).not.toContain('bg-blue-500');
  });

  it('renders again only when its text or role changes, not when its parent does', async () => {
    const spy = vi.spyOn(agentMarkdown, 'render');
    let setState: (state: { value: string; tick: number }) => void = () => {};
    function Parent() {
      const [state, set] = useState({ value: 'a', tick: 0 });
      setState = set;
      return <AgentMarkdown value={state.value} role="assistant" />;
    }
    const view = await render(<Parent />);
    unmount = view.unmount;
    expect(spy).toHaveBeenCalledTimes(1);
    await act(async () => setState({ value: 'a', tick: 1 }));
    expect(spy).toHaveBeenCalledTimes(1);
    await act(async () => setState({ value: 'ab', tick: 2 }));
    expect(spy).toHaveBeenCalledTimes(2);
    expect(view.container.textContent).toBe('ab\n');
  });
});
