// @vitest-environment jsdom
// The panel's key flow over a fake host and a fake conversation hook, with the real
// store: reading the key, the key form, storing, the hidden greeting, resetting, and
// what the panel shows when the key cannot be read or stored.
import { act } from 'react';
import { settings } from 'virtual:settings';
import { describe, expect, it, vi } from 'vitest';
import type { NotebookDispatch } from '../editor/state/notebook-action.ts';
import { useNotebook } from '../editor/state/notebook-store.ts';
import type { NotebookHost } from '../editor/state/notebook-context.ts';
import { AgentPanel } from './agent-panel.tsx';
import { fake } from './testing/fake-agent.ts';
import { click, findResetButton, press, showOverFakeAgent, type } from './testing/panel.ts';

vi.mock('./use-agent.ts', async (original) => (await import('./testing/fake-agent.ts')).withFakeAgent(await original()));

/** A host whose key store the test holds; every call is recorded. */
class FakeKeyHost implements NotebookHost {
  readonly requiresAnthropicApiKey: boolean;
  stored: string | undefined;
  readonly calls: string[] = [];
  failRead?: Error;
  failWrite?: Error;
  constructor(required = true, stored?: string) {
    this.requiresAnthropicApiKey = required;
    this.stored = stored;
  }
  getAnthropicApiKey = async () => {
    this.calls.push('get');
    if (this.failRead) throw this.failRead;
    return this.stored;
  };
  setAnthropicApiKey = async (key: string | null) => {
    this.calls.push(key === null ? 'delete' : `set ${JSON.stringify(key)}`);
    if (this.failWrite) throw this.failWrite;
    this.stored = key ?? undefined;
  };
}

let dispatch: NotebookDispatch = () => {};
function Page({ host }: { readonly host: NotebookHost }) {
  const [notebook, store] = useNotebook({ cells: [{ id: 1, value: 'a' }], aiOpen: true }, host);
  dispatch = store;
  return notebook.aiOpen ? <AgentPanel notebook={notebook} dispatch={store} /> : <p>closed</p>;
}

const show = showOverFakeAgent();

async function showPanel(host: NotebookHost) {
  const view = await show(<Page host={host} />);
  const $ = <E extends Element>(selector: string) => view.container.querySelector<E>(selector);
  const shows = () => ($('svg.animate-spin.m-auto') ? 'spinner' : $('form') ? 'form' : $('textarea') ? 'chat' : view.container.textContent);
  const alert = () => $('[role=alert]')?.textContent;
  const submit = async (key: string) => {
    await type($<HTMLInputElement>('form input')!, key);
    await act(async () => void $<HTMLFormElement>('form')!.requestSubmit());
  };
  const resetButton = () => findResetButton(view.container);
  return { view, $, shows, alert, submit, resetButton, agent: fake.current };
}

describe('the key flow', () => {
  it('missing → form → the key stored trimmed → the hidden "hi" → chat; reset → deleted → form again', async () => {
    const host = new FakeKeyHost();
    const panel = await showPanel(host);
    expect(panel.shows()).toBe('form');
    expect(host.calls).toEqual(['get']);
    const field = panel.$<HTMLInputElement>('form input')!;
    expect(document.activeElement).toBe(field);
    expect([field.placeholder, field.required, field.maxLength, field.getAttribute('spellcheck'), field.getAttribute('autocapitalize')]).toEqual(['sk-ant-…', true, 2048, 'false', 'off']);
    const submitButton = panel.$<HTMLButtonElement>('form button')!;
    expect([submitButton.title, submitButton.disabled]).toEqual(['Submit Enter', true]);
    const link = panel.$<HTMLAnchorElement>('a')!;
    expect([link.textContent, link.target, link.rel, link.getAttribute('href')]).toEqual(['Anthropic API key', '_blank', 'noreferrer', settings.providerKeySettingsUrl]);
    expect(panel.$('p:nth-of-type(2)')!.textContent).toBe('To enable Ask Quorvalent, please enter your Anthropic API key below, then hit Enter.');

    await panel.submit('  sk-ant-secret\n');
    expect(host.calls).toEqual(['get', 'set "sk-ant-secret"']);
    expect(panel.shows()).toBe('chat');
    expect(panel.agent.sent).toEqual([{ text: 'hi', options: { hidden: true } }]);

    await act(async () => panel.agent.set({ status: 'error', error: new Error('Invalid API key') }));
    await click(panel.resetButton()!);
    expect(host.calls.at(-1)).toBe('delete');
    expect(host.stored).toBeUndefined();
    expect(panel.shows()).toBe('form');
    // The conversation ended with the chat view.
    expect(panel.agent.mounted).toBe(0);
  });

  it('a stored key shows the chat without a greeting', async () => {
    const panel = await showPanel(new FakeKeyHost(true, 'sk-ant-old'));
    expect(panel.shows()).toBe('chat');
    expect(panel.agent.sent).toEqual([]);
  });

  it('a host that needs no key shows the chat at once and never offers the reset', async () => {
    const host = new FakeKeyHost(false);
    const panel = await showPanel(host);
    expect(panel.shows()).toBe('chat');
    expect(host.calls).toEqual([]);
    await act(async () => panel.agent.set({ status: 'error', error: new Error('missing api_key') }));
    expect(panel.resetButton()).toBeUndefined();
  });

  it('shows the spinner while the key is read', async () => {
    const host = new FakeKeyHost();
    let answer: (key: string | undefined) => void = () => {};
    host.getAnthropicApiKey = () => new Promise((resolve) => (answer = resolve));
    const panel = await showPanel(host);
    expect(panel.shows()).toBe('spinner');
    await act(async () => answer('sk-ant-x'));
    expect(panel.shows()).toBe('chat');
  });

  it('a key that cannot be read counts as missing, with a line saying why', async () => {
    const host = new FakeKeyHost();
    host.failRead = new Error('the keyring is locked');
    const panel = await showPanel(host);
    expect(panel.shows()).toBe('form');
    expect(panel.alert()).toBe('The stored Anthropic API key could not be read: the keyring is locked');
    host.failRead = undefined;
    await panel.submit('sk-ant-new');
    expect(panel.shows()).toBe('chat');
  });

  it('a key that cannot be stored keeps the form and its text, with the error', async () => {
    const host = new FakeKeyHost();
    host.failWrite = new Error('Command set_credential not found');
    const panel = await showPanel(host);
    await panel.submit('sk-ant-new');
    expect(panel.shows()).toBe('form');
    expect(panel.alert()).toBe('The key could not be stored: Command set_credential not found');
    expect(panel.$<HTMLInputElement>('form input')!.value).toBe('sk-ant-new');
    expect(panel.agent.sent).toEqual([]);
    host.failWrite = undefined;
    await act(async () => void panel.$<HTMLFormElement>('form')!.requestSubmit());
    expect(panel.shows()).toBe('chat');
    expect(panel.alert()).toBeUndefined();
  });

  it('a key of blanks is not stored', async () => {
    const host = new FakeKeyHost();
    const panel = await showPanel(host);
    await panel.submit('   ');
    expect(host.calls).toEqual(['get']);
    expect(panel.shows()).toBe('form');
  });

  it('a key that cannot be deleted still brings the form back, saying so', async () => {
    const host = new FakeKeyHost(true, 'sk-ant-old');
    const panel = await showPanel(host);
    await act(async () => panel.agent.set({ status: 'error', error: new Error('Invalid API key') }));
    host.failWrite = new Error('no keyring');
    await click(panel.resetButton()!);
    expect(panel.shows()).toBe('form');
    expect(panel.alert()).toBe('The stored Anthropic API key could not be deleted: no keyring');
  });
});

describe('closing', () => {
  it.each([
    ['Escape in the key field', 'form input', 'Escape', ''],
    ['Space in the empty key field', 'form input', ' ', ''],
    ['Escape in the prompt box', 'textarea', 'Escape', 'sk-ant-x'],
    ['Space in the empty prompt box', 'textarea', ' ', 'sk-ant-x'],
  ])('%s closes the panel and ends the conversation', async (_name, selector, key, stored) => {
    const panel = await showPanel(new FakeKeyHost(true, stored || undefined));
    const field = panel.$<HTMLElement>(selector)!;
    expect((await press(field, key)).defaultPrevented).toBe(true);
    expect(panel.view.container.textContent).toBe('closed');
    expect(panel.agent.mounted).toBe(0);
  });

  it('Space in a key field with text types it', async () => {
    const panel = await showPanel(new FakeKeyHost());
    await type(panel.$<HTMLInputElement>('form input')!, 'sk');
    expect((await press(panel.$('form input')!, ' ')).defaultPrevented).toBe(false);
    expect(panel.shows()).toBe('form');
  });

  it('every opening reads the key again and starts a new conversation', async () => {
    const host = new FakeKeyHost(true, 'sk-ant-x');
    const panel = await showPanel(host);
    await act(async () => dispatch({ type: 'aiHide' }));
    await act(async () => dispatch({ type: 'aiShow' }));
    expect(host.calls).toEqual(['get', 'get']);
    expect(panel.shows()).toBe('chat');
    expect(panel.agent.mounted).toBe(1);
  });
});
