import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startStandins, type Standins } from '../standins.ts';
import { agentHoldReached, agentRequests, releaseAgentHold, setAgentTurns } from './agent.ts';

const tlsDir = mkdtempSync(join(tmpdir(), 'standins-agent-'));

describe('agent stand-in', () => {
  let standins: Standins;
  const service = () => standins.services.agent;
  const post = (body: unknown, init: RequestInit = {}) =>
    fetch(`${service().origin}/api/notebook`, {
      method: 'POST',
      body: JSON.stringify(body),
      ...init,
      headers: { 'content-type': 'application/json', origin: 'app://editor', ...init.headers },
    });
  const events = (text: string) => text.split('\n\n').filter(Boolean).map((event) => event.replace(/^data: /, ''));

  beforeAll(async () => { standins = await startStandins({ ports: 'free', tlsDir, only: ['agent'] }); });
  afterAll(async () => { await standins.close(); rmSync(tlsDir, { recursive: true, force: true }); });
  beforeEach(() => standins.reset());

  it('answers the cross-origin preflight for the headers the editor page sends', async () => {
    const answer = await fetch(`${service().origin}/api/notebook`, {
      method: 'OPTIONS',
      headers: { origin: 'app://editor', 'access-control-request-method': 'POST', 'access-control-request-headers': 'content-type,authorization,x-provider-api-key,x-quorvalent-device' },
    });
    expect(answer.status).toBe(204);
    expect(answer.headers.get('access-control-allow-origin')).toBe('app://editor');
    expect(answer.headers.get('access-control-allow-methods')).toBe('POST');
    expect(answer.headers.get('access-control-allow-headers')?.split(', ').sort()).toEqual(['authorization', 'content-type', 'x-provider-api-key', 'x-quorvalent-device']);
  });

  it('streams scripted turns in order as server-sent events, records the requests, then answers by default', async () => {
    setAgentTurns(service(), [
      { chunks: [{ type: 'start' }, { type: 'text-start', id: 'a' }, { type: 'text-delta', id: 'a', delta: 'hi' }, { type: 'text-end', id: 'a' }, { type: 'finish' }], delayMs: 5 },
      { status: 401, body: 'Invalid API key' },
    ]);
    const first = await post({ provider: 'p', messages: [] }, { headers: { authorization: 'apikey k' } });
    expect(first.headers.get('content-type')).toBe('text/event-stream');
    expect(first.headers.get('access-control-allow-origin')).toBe('app://editor');
    expect(events(await first.text())).toEqual([
      '{"type":"start"}', '{"type":"text-start","id":"a"}', '{"type":"text-delta","id":"a","delta":"hi"}', '{"type":"text-end","id":"a"}', '{"type":"finish"}', '[DONE]',
    ]);
    const second = await post({ messages: [] });
    expect([second.status, await second.text(), second.headers.get('access-control-allow-origin')]).toEqual([401, 'Invalid API key', 'app://editor']);
    const third = await post({ messages: [{ id: 'u', role: 'user', parts: [{ type: 'text', text: 'hello' }] }] });
    expect(events(await third.text())).toContainEqual(JSON.stringify({ type: 'text-delta', id: 't', delta: 'The stand-in agent read: hello' }));
    const requests = agentRequests(service());
    expect(requests.map((r) => r.body?.provider)).toEqual(['p', undefined, undefined]);
    expect(requests[0].headers.authorization).toBe('apikey k');
  });

  it('holds a stream until released, and keeps a hanging one open until the client goes', async () => {
    setAgentTurns(service(), [
      { chunks: [{ type: 'start' }, { hold: 'middle' }, { type: 'finish' }] },
      { chunks: [{ type: 'start' }], hang: true },
    ]);
    const answer = await post({});
    await agentHoldReached(service(), 'middle');
    const reader = answer.body!.pipeThrough(new TextDecoderStream()).getReader();
    expect((await reader.read()).value).toBe('data: {"type":"start"}\n\n');
    releaseAgentHold(service(), 'middle');
    let rest = '';
    for (let part = await reader.read(); !part.done; part = await reader.read()) rest += part.value;
    expect(events(rest)).toEqual(['{"type":"finish"}', '[DONE]']);

    const client = new AbortController();
    const hanging = await post({}, { signal: client.signal });
    const hangingReader = hanging.body!.getReader();
    expect(new TextDecoder().decode((await hangingReader.read()).value)).toBe('data: {"type":"start"}\n\n');
    const next = hangingReader.read();
    client.abort();
    await expect(next).rejects.toThrow();
  });

  it('takes turns and releases holds over HTTP, without recording those control requests', async () => {
    const control = (path: string, body: unknown) => fetch(`${service().origin}${path}`, { method: 'POST', body: JSON.stringify(body) });
    expect((await control('/__agent/turns', { turns: [{ status: 500, body: 'down' }] })).status).toBe(200);
    expect((await control('/__agent/turns', { nothing: true })).status).toBe(400);
    expect((await control('/__agent/release', { hold: 'h' })).status).toBe(200);
    expect(await (await post({})).text()).toBe('down');
    expect(service().records.map((r) => r.path)).toEqual(['/api/notebook']);
  });
});
