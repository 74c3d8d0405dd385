import { afterEach, describe, expect, it } from 'vitest';
import { setTransport, type Transport } from './bridge.ts';
import { fetch } from './http.ts';
import { FakeShell } from '../testing/fake-shell.ts';

const toBase64 = (text: string) => Buffer.from(text).toString('base64');

/** A transport that records calls and answers each by a function of the test. */
function scripted(answer: (cmd: string, args: Record<string, unknown>) => unknown) {
  const calls: [string, Record<string, unknown>][] = [];
  const transport: Transport = async (cmd, args) => {
    calls.push([cmd, args]);
    return answer(cmd, args);
  };
  return { calls, transport };
}

const never = new Promise<never>(() => {});

describe('shell fetch', () => {
  let previous: Transport | undefined;
  afterEach(() => {
    if (previous) setTransport(previous);
    previous = undefined;
  });
  const use = (transport: Transport) => {
    previous = setTransport(transport);
  };

  it('hands the request over as given and reads the answer to its end', async () => {
    const chunks = [
      { done: false, chunk: toBase64('{"status":') },
      { done: false, chunk: toBase64('"pending","note":"é"}') },
      { done: true },
    ];
    const { calls, transport } = scripted((cmd) => {
      if (cmd === 'plugin:http|fetch') return 7;
      if (cmd === 'plugin:http|fetch_send') {
        return { status: 201, statusText: 'Created', url: 'http://127.0.0.1:1/x', headers: [['Content-Type', 'application/json']] };
      }
      if (cmd === 'plugin:http|fetch_read_body') return chunks.shift();
    });
    use(transport);
    const response = await fetch('http://127.0.0.1:1/x', {
      method: 'POST',
      headers: [['User-Agent', 'A'], ['X-Two', 'b']],
      body: '{"id":"é"}',
    });
    expect(calls).toEqual([
      ['plugin:http|fetch', { method: 'POST', url: 'http://127.0.0.1:1/x', headers: [['User-Agent', 'A'], ['X-Two', 'b']], data: toBase64('{"id":"é"}') }],
      ['plugin:http|fetch_send', { rid: 7 }],
      ['plugin:http|fetch_read_body', { rid: 7 }],
      ['plugin:http|fetch_read_body', { rid: 7 }],
      ['plugin:http|fetch_read_body', { rid: 7 }],
    ]);
    expect([response.status, response.statusText, response.ok, response.headers.get('content-type')]).toEqual([
      201, 'Created', true, 'application/json',
    ]);
    expect(response.json()).toEqual({ status: 'pending', note: 'é' });
  });

  it.each([
    [199, false], [200, true], [299, true], [300, false], [404, false], [500, false],
  ])('status %i is ok: %s', async (status, ok) => {
    const shell = new FakeShell();
    shell.http = () => ({ status, statusText: 'S' });
    use(shell.transport);
    expect((await fetch('http://127.0.0.1:1/')).ok).toBe(ok);
  });

  it('defaults to GET with no headers and no body', async () => {
    const { calls, transport } = scripted((cmd) =>
      cmd === 'plugin:http|fetch_send' ? { status: 200, statusText: 'OK', url: '', headers: [] } : cmd === 'plugin:http|fetch' ? 1 : { done: true },
    );
    use(transport);
    await fetch('http://127.0.0.1:1/');
    expect(calls[0]).toEqual(['plugin:http|fetch', { method: 'GET', url: 'http://127.0.0.1:1/', headers: [], data: null }]);
  });

  it('rejects with the native error text, such as a scope refusal', async () => {
    const refusal = 'url not allowed on the configured scope: https://elsewhere.test/';
    use(scripted(() => Promise.reject(refusal)).transport);
    await expect(fetch('https://elsewhere.test/')).rejects.toBe(refusal);
  });

  describe('cancelling', () => {
    it('sends nothing when the signal is already aborted', async () => {
      const { calls, transport } = scripted(() => 1);
      use(transport);
      const controller = new AbortController();
      controller.abort();
      await expect(fetch('http://127.0.0.1:1/', { signal: controller.signal })).rejects.toMatchObject({ name: 'AbortError' });
      expect(calls).toEqual([]);
    });

    it.each([
      ['while waiting for the status', 'plugin:http|fetch_send', 'plugin:http|fetch_cancel'],
      ['while reading the body', 'plugin:http|fetch_read_body', 'plugin:http|fetch_cancel_body'],
    ])('%s: cancels natively and rejects at once', async (_, hangsAt, cancel) => {
      const { calls, transport } = scripted((cmd) => {
        if (cmd === hangsAt) return never;
        if (cmd === 'plugin:http|fetch') return 3;
        if (cmd === 'plugin:http|fetch_send') return { status: 200, statusText: 'OK', url: '', headers: [] };
        return { done: true };
      });
      use(transport);
      const controller = new AbortController();
      const answer = fetch('http://127.0.0.1:1/', { signal: controller.signal });
      await new Promise((r) => setTimeout(r, 0));
      controller.abort();
      await expect(answer).rejects.toMatchObject({ name: 'AbortError' });
      expect(calls.at(-1)).toEqual([cancel, { rid: 3 }]);
      expect(calls.filter(([cmd]) => cmd.includes('cancel'))).toHaveLength(1);
    });

    it('aborts the request the fake shell is answering', async () => {
      const shell = new FakeShell();
      shell.http = () => never;
      use(shell.transport);
      const controller = new AbortController();
      const answer = fetch('http://127.0.0.1:1/', { signal: controller.signal });
      await new Promise((r) => setTimeout(r, 0));
      controller.abort();
      await expect(answer).rejects.toMatchObject({ name: 'AbortError' });
      expect(shell.requests[0].signal.aborted).toBe(true);
    });
  });
});
