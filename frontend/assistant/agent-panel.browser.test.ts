// The assistant panel in Chromium with the real store, reducer and conversation hook,
// against the stand-in agent service on loopback: the approval flow (allow by chord,
// deny by button, "Allow all"), the key form storing through the credential commands of
// a fake native side, the reset after a refused key, and links that open outside.
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import type { Browser, Page } from 'playwright-core';
import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { launchChromium, servePages } from '../../tests/browser.ts';
import { agentHoldReached, agentRequests, releaseAgentHold, setAgentTurns, type AgentChunk, type AgentTurn } from '../../tools/standins/routes/agent.ts';
import { startStandins, type Standins } from '../../tools/standins/standins.ts';

const tlsDir = mkdtempSync(join(tmpdir(), 'agent-panel-browser-'));
const accountKey: [string, string] = ['api-key', 'qv-account-key'];
const providerKey: [string, string] = ['anthropic-api-key', 'sk-ant-stored'];

/** One streamed turn: the agent's step with the given chunks between its start and end. */
function step(...chunks: (AgentChunk | { hold: string })[]): AgentTurn {
  return { chunks: [{ type: 'start' }, { type: 'start-step' }, ...chunks, { type: 'finish-step' }, { type: 'finish' }] };
}

function text(id: string, value: string): AgentChunk[] {
  return [{ type: 'text-start', id }, { type: 'text-delta', id, delta: value }, { type: 'text-end', id }];
}

/** A client tool call whose input arrives in two pieces, optionally with a hold between them. */
function toolCall(toolCallId: string, toolName: string, input: Record<string, unknown>, holdName?: string): (AgentChunk | { hold: string })[] {
  const json = JSON.stringify(input);
  const half = Math.floor(json.length / 2);
  return [
    { type: 'tool-input-start', toolCallId, toolName },
    { type: 'tool-input-delta', toolCallId, inputTextDelta: json.slice(0, half) },
    ...(holdName ? [{ hold: holdName }] : []),
    { type: 'tool-input-delta', toolCallId, inputTextDelta: json.slice(half) },
    { type: 'tool-input-available', toolCallId, toolName, input },
  ];
}

type Harness = { notebook: { cells: { id: number; mode: string; value: string }[] }; credentials: Map<string, string>; commands: () => string[] };

describe('the assistant panel in Chromium against the stand-in agent', () => {
  let browser: Browser;
  let pages: Awaited<ReturnType<typeof servePages>>;
  let standins: Standins;

  beforeAll(async () => {
    [browser, pages, standins] = await Promise.all([launchChromium(), servePages(), startStandins({ ports: 'free', tlsDir, only: ['agent'] })]);
  });
  afterAll(async () => {
    await browser?.close();
    await pages?.close();
    await standins?.close();
    rmSync(tlsDir, { recursive: true, force: true });
  });
  beforeEach(() => standins.reset());

  const agent = () => standins.services.agent;

  async function open(credentials: [string, string][]): Promise<Page & { pageErrors: Error[] }> {
    const context = await browser.newContext();
    const page = Object.assign(await context.newPage(), { pageErrors: [] as Error[] });
    page.on('pageerror', (error) => page.pageErrors.push(error));
    const query = new URLSearchParams({ agent: agent().origin, credentials: JSON.stringify(credentials) });
    await page.goto(pages.url(`assistant/testing/pages/agent-panel.html?${query}`), { timeout: 120_000 });
    await page.waitForFunction(() => window.assistantHarness?.notebook != null, undefined, { timeout: 120_000 });
    return page;
  }

  const cells = (page: Page) =>
    page.evaluate(() => (window.assistantHarness as unknown as Harness).notebook.cells.map(({ id, mode, value }) => ({ id, mode, value })));
  const commands = (page: Page) => page.evaluate(() => (window.assistantHarness as unknown as Harness).commands());
  const credentialsOf = (page: Page) => page.evaluate(() => [...(window.assistantHarness as unknown as Harness).credentials]);
  const lastToolPart = (request: number, type: string) => {
    const messages = agentRequests(agent())[request].body!.messages!;
    return messages.flatMap((message) => message.parts).findLast((part) => part.type === type);
  };

  it('allow by chord, deny by button, then "Allow all" lets the next change run without waiting', async () => {
    setAgentTurns(agent(), [
      step(...text('t1', 'I will add a cell.'), ...toolCall('call-insert', 'insertCell', { mode: 'md', code: '## Added by the agent' }, 'insert-input')),
      step(...toolCall('call-delete', 'deleteCell', { cellId: 1 })),
      step(...text('t2', 'Understood, cell 1 stays.')),
      step(...toolCall('call-edit', 'editCell', { cellId: 7, mode: 'md', code: 'Seven, edited' })),
      step(...text('t3', 'Edited.')),
    ]);
    const page = await open([accountKey, providerKey]);
    const box = page.locator('textarea');
    await box.waitFor();
    await box.fill('add a heading');
    await box.press('Enter');

    // While the input streams the card stands open with both decisions offered.
    await agentHoldReached(agent(), 'insert-input');
    const allow = page.getByRole('button', { name: 'Allow Ctrl-Y' });
    await allow.waitFor();
    expect(await allow.isEnabled()).toBe(true);
    expect(await page.getByRole('button', { name: 'Deny Ctrl-Z' }).isEnabled()).toBe(true);
    // Ctrl-Y before the input is complete: the decision stands, nothing runs yet.
    await box.press('Control+y');
    await expect.poll(() => allow.count()).toBe(0);
    expect((await cells(page)).map((cell) => cell.id)).toEqual([1, 7]);

    // Once the input is complete the insert runs without a second prompt.
    releaseAgentHold(agent(), 'insert-input');
    await expect.poll(() => cells(page)).toEqual([
      { id: 1, mode: 'md', value: '# One' },
      { id: 7, mode: 'md', value: 'Seven' },
      { id: 8, mode: 'md', value: '## Added by the agent' },
    ]);
    // The result went back on its own, with the new cell's id; the next step asks to delete.
    await page.getByText('Delete cell 1').waitFor();
    expect(agentRequests(agent())).toHaveLength(2);
    expect(lastToolPart(1, 'tool-insertCell')).toMatchObject({ state: 'output-available', output: { cellId: 8 } });
    // The decided insert has no buttons left: the only Deny is the delete's.
    await page.getByRole('button', { name: 'Deny Ctrl-Z' }).click();
    await page.getByText('Understood, cell 1 stays.').waitFor();
    expect(lastToolPart(2, 'tool-deleteCell')).toMatchObject({ state: 'output-error', errorText: 'Error: user denied tool call' });
    expect((await cells(page)).map((cell) => cell.id)).toEqual([1, 7, 8]);
    expect(await box.getAttribute('placeholder')).toBe('Ask Quorvalent');

    // "Allow all" by its chord: the switch shows ticked, and the edit needs no decision.
    await box.press('Control+Shift+Y');
    expect(await page.getByTitle('Allow all changes').locator('input').isChecked()).toBe(true);
    await box.fill('edit cell 7');
    await box.press('Enter');
    await page.getByText('Edited.').waitFor();
    expect((await cells(page)).find((cell) => cell.id === 7)?.value).toBe('Seven, edited');
    expect(lastToolPart(4, 'tool-editCell')).toMatchObject({ state: 'output-available' });
    expect(agentRequests(agent())).toHaveLength(5);
    expect(page.pageErrors).toEqual([]);
    await page.context().close();
  });

  it('the key form stores the trimmed key through the credential command, greets, and a refused key brings the form back', async () => {
    setAgentTurns(agent(), [step(...text('g', 'Hello! Ask me about your notebook.')), { status: 401, body: 'Invalid API key' }]);
    const page = await open([accountKey]);
    const field = page.getByPlaceholder('sk-ant-…');
    await field.waitFor();
    expect(await field.evaluate((element) => element === document.activeElement)).toBe(true);
    await field.fill('  sk-ant-typed \n');
    await field.press('Enter');
    await page.getByText('Hello! Ask me about your notebook.').waitFor();
    expect(await credentialsOf(page)).toEqual([accountKey, ['anthropic-api-key', 'sk-ant-typed']]);
    expect(await commands(page)).toContain('set_credential');

    // The greeting's prompt is hidden: sent with its mark, never shown, and without a snapshot.
    const [greeting] = agentRequests(agent());
    expect(greeting.headers).toMatchObject({ authorization: 'apikey qv-account-key', 'x-provider-api-key': 'sk-ant-typed' });
    expect(greeting.body!.messages!.map((m) => [m.role, m.metadata, m.parts.map((p) => p.type)])).toEqual([['user', { hidden: true }, ['text']]]);
    expect(await page.getByText('hi', { exact: true }).count()).toBe(0);

    const box = page.locator('textarea');
    await box.fill('plot it');
    await box.press('Enter');
    await expect.poll(() => box.getAttribute('placeholder')).toBe('Error: Invalid API key');
    await page.getByRole('button', { name: 'Reset Anthropic API key?' }).click();
    await field.waitFor();
    expect(await credentialsOf(page)).toEqual([accountKey]);
    expect(await commands(page)).toContain('delete_credential');
    expect(page.pageErrors).toEqual([]);
    await page.context().close();
  });

  it('a link in a reply opens outside and the page stays where it is; Escape closes the panel', async () => {
    setAgentTurns(agent(), [step(...text('l', 'See [the guide](https://example.org/guide) for more.'))]);
    const page = await open([accountKey, providerKey]);
    await page.context().route('https://example.org/**', (route) => route.fulfill({ contentType: 'text/html', body: '<p>guide</p>' }));
    const box = page.locator('textarea');
    await box.waitFor();
    await box.fill('where are the docs?');
    await box.press('Enter');
    const link = page.getByRole('link', { name: 'the guide' });
    await link.waitFor();
    const before = page.url();
    const popup = page.context().waitForEvent('page');
    await link.click();
    expect((await popup).url()).toBe('https://example.org/guide');
    expect(page.url()).toBe(before);
    expect(await page.getByText('See the guide for more.').count()).toBe(1);

    await box.press('Escape');
    await expect.poll(() => page.locator('[data-slot="agent-panel"]').count()).toBe(0);
    expect(page.pageErrors).toEqual([]);
    await page.context().close();
  });
});
