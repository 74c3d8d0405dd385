// The assistant in the real program, against the stand-in agent service: the panel asks for
// the provider key and stores it in the credential store; a question is answered with an
// insertCell tool call; once the user allows it the cell appears, runs in the runtime frame,
// its result goes back to the agent, and autosave writes the cell into the notebook file.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { programVersion } from '../../tools/standins/routes/update.ts';
import { agentRequests, setAgentTurns, type AgentChunk } from '../../tools/standins/routes/agent.ts';
import { Program, buildDir, programAvailable, standinAccountKey, type PageWindow, startOnNotebook, stopNotebookRun } from './program.ts';
import { screenshotWhenDrawn, storedCredential } from './checks.ts';
import { ELEMENT, poll } from '../webdriver.ts';

const notebookText = `<!doctype html>
<notebook theme="air">
  <title>Answers</title>
  <script id="1" type="text/markdown">
    # Answers
  </script>
</notebook>
`;

const textTurn = (text: string): AgentChunk[] => [
  { type: 'start' },
  { type: 'start-step' },
  { type: 'text-start', id: 'text' },
  { type: 'text-delta', id: 'text', delta: text },
  { type: 'text-end', id: 'text' },
  { type: 'finish-step' },
  { type: 'finish' },
];

const insertCall = { toolCallId: 'call-insert', toolName: 'insertCell', input: { mode: 'js', code: '6 * 7' } };

describe.skipIf(!programAvailable())('the assistant, in the real program', () => {
  let folder: string;
  let file: string;
  let program: Program;
  let notebook: PageWindow;
  const accountKey = standinAccountKey();
  const providerKey = `sk-ant-e2e-${Date.now().toString(36)}`;
  const agent = () => program.standins!.services.agent;

  /** Clicks, as a user would, the first button of the current page whose text starts with `text`. */
  const clickButton = async (text: string) => {
    const element = await poll(async () => {
      const found = await program.driver.run<Record<string, string> | null>(
        'return [...document.querySelectorAll("button")].find((b) => b.textContent.trim().startsWith(arguments[0]) && !b.disabled) ?? null',
        text,
      );
      return found?.[ELEMENT];
    }, 60_000, `no enabled button reads "${text}…"`);
    await program.driver.command('POST', `/element/${element}/click`);
  };

  beforeAll(async () => {
    ({ program, folder, file, window: notebook } = await startOnNotebook('answers.html', notebookText, 'Answers', {
      accountKey,
      store: { 'last-release-notes': programVersion() },
    }));
    await program.driver.waitFor('return document.querySelectorAll("[data-cell-id]").length === 1', 120_000);
  }, 300_000);
  afterAll(() => stopNotebookRun({ program, folder }), 60_000);

  it('opens the panel, which asks for the provider key and stores it in the credential store', async () => {
    await program.driver.switchTo(notebook.handle);
    await program.driver.click('button[title^="Ask Quorvalent"]');
    await program.driver.find('[data-slot="agent-panel"] input[placeholder="sk-ant-…"]', 30_000);
    expect(await storedCredential(program, 'anthropic-api-key')).toBeNull();
    await program.driver.sendKeys('[data-slot="agent-panel"] input', `${providerKey}\uE007`);
    await poll(async () => (await storedCredential(program, 'anthropic-api-key')) === providerKey, 30_000, 'the provider key never reached the credential store');
    // The panel greets the agent with a hidden "hi", with the keys and the device id in its headers.
    const greeting = await poll(() => agentRequests(agent())[0], 30_000, 'the panel sent nothing');
    const store = JSON.parse(readFileSync(join(program.dataDir, 'store.json'), 'utf8')) as Record<string, unknown>;
    expect(greeting.headers.authorization).toBe(`apikey ${accountKey}`);
    expect(greeting.headers['x-provider-api-key']).toBe(providerKey);
    expect(greeting.headers['x-quorvalent-device']).toBe(store['device-id']);
    expect(greeting.body?.messages?.at(-1)).toMatchObject({ role: 'user', metadata: { hidden: true }, parts: [{ type: 'text', text: 'hi' }] });
    // The editor page's origin is not the agent's: the request went through a CORS preflight.
    expect(agent().records.some((r) => r.method === 'OPTIONS' && r.path === '/api/notebook')).toBe(true);
    await program.driver.waitFor('return document.querySelector("[data-slot=agent-panel] textarea")?.placeholder === "Ask Quorvalent"', 30_000);
    expect(readFileSync(join(program.dataDir, 'store.json'), 'utf8')).not.toContain(providerKey);
  });

  it('asks, and inserts and runs the cell the agent proposes once the user allows it', async () => {
    setAgentTurns(agent(), [
      {
        chunks: [
          { type: 'start' },
          { type: 'start-step' },
          { type: 'tool-input-start', toolCallId: insertCall.toolCallId, toolName: insertCall.toolName },
          { type: 'tool-input-available', ...insertCall },
          { type: 'finish-step' },
          { type: 'finish' },
        ],
      },
      { chunks: textTurn('Cell 2 answers 42.') },
    ]);
    const asked = agentRequests(agent()).length;
    await program.driver.sendKeys('[data-slot="agent-panel"] textarea', 'What is six times seven?\uE007');
    await poll(() => agentRequests(agent()).length > asked, 30_000, 'the question was never sent');
    const question = agentRequests(agent())[asked].body!;
    expect(question.messages!.at(-1)).toMatchObject({ role: 'user', parts: [{ type: 'text', text: 'What is six times seven?' }] });
    // The snapshot of the notebook goes along just before the question.
    expect(question.messages!.at(-2)?.parts[0]).toMatchObject({
      type: 'tool-readNotebook',
      output: { title: 'Answers', cells: [{ id: 1, mode: 'md', code: '# Answers' }] },
    });

    // Nothing changes before the user decides.
    await program.driver.waitFor('return document.querySelector("[data-slot=agent-panel]").textContent.includes("Insert cell")', 30_000);
    expect(await program.driver.run('return document.querySelectorAll("[data-cell-id]").length')).toBe(1);
    await screenshotWhenDrawn(program, join(buildDir(), 'e2e', 'assistant-approval.png'), /^Answers/);
    await clickButton('Allow');

    // The cell appears with the agent's code…
    await program.driver.waitFor('return document.querySelector("[data-cell-id=\\"2\\"] .cm-content")?.textContent === "6 * 7"', 30_000);
    // …runs, and its inspection goes back to the agent in the automatic next request.
    await poll(() => agentRequests(agent()).length > asked + 1, 60_000, 'the tool result was never sent back');
    const followUp = agentRequests(agent())[asked + 1].body!;
    const toolPart = followUp.messages!.flatMap((m) => m.parts).find((p) => p.type === 'tool-insertCell');
    expect(toolPart).toMatchObject({ toolCallId: insertCall.toolCallId, state: 'output-available', output: { cellId: 2 } });
    // What the inspection saw depends on how soon the runtime ran the cell; the frame is checked below.
    expect(toolPart).toMatchObject({ output: { displays: expect.any(Array), values: expect.any(Object) } });
    await program.driver.waitFor('return document.querySelector("[data-slot=agent-panel]").textContent.includes("Cell 2 answers 42.")', 30_000);

    // The runtime frame shows the cell's value.
    const frame = await program.driver.find('iframe');
    await program.driver.command('POST', '/frame', { id: { [ELEMENT]: frame } });
    try {
      await program.driver.waitFor('return document.querySelector(".qv-output[data-id=\\"2\\"]")?.textContent.trim() === "42"', 30_000);
    } finally {
      await program.driver.command('POST', '/frame/parent');
    }

    // Autosave writes the new cell into the notebook's file.
    const saved = await poll(() => {
      const text = existsSync(file) ? readFileSync(file, 'utf8') : '';
      return text.includes('6 * 7') && text;
    }, 60_000, `the notebook file never got the new cell:\n${readFileSync(file, 'utf8')}`);
    expect(saved).toMatch(/<script id="2" type="module"[^>]*>\s*6 \* 7\s*<\/script>/);
    expect(saved).toContain('# Answers');
    await screenshotWhenDrawn(program, join(buildDir(), 'e2e', 'assistant-inserted.png'), /^Answers/);
  });
});
