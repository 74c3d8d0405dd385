// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { setTransport, type Transport } from '../../shared/shell/bridge.ts';
import { FakeShell } from '../../shared/testing/fake-shell.ts';
import { createDesktopHost, getAgentHeaders, getAnthropicApiKey, interpret, query, setAnthropicApiKey } from './desktop-host.ts';

let shell: FakeShell;
let previous: Transport;
/** The system's credential store as the native commands keep it. */
let credentials: Map<string, string>;

beforeEach(() => {
  shell = new FakeShell();
  credentials = new Map();
  shell.commands = {
    get_credential: ({ name }) => credentials.get(String(name)) ?? null,
    set_credential: ({ name, value }) => void credentials.set(String(name), String(value)),
    delete_credential: ({ name }) => void credentials.delete(String(name)),
    query: () => '{"success":true}',
    interpret: () => '{"success":true}',
  };
  previous = setTransport(shell.transport);
  localStorage.clear();
});
afterEach(() => {
  setTransport(previous);
});

describe('query adapter', () => {
  it.each([
    ['a number between two pieces', 'duckdb', ['P1', 'P2'], [42], ['--database', 'duckdb', '--', 'P1', '42', 'P2']],
    ['one piece, no parameters', 'duckdb', ['SELECT 1'], undefined, ['--database', 'duckdb', '--', 'SELECT 1']],
    ['a text keeps its JSON quotes', 'var:db', ['SELECT ', ''], ["O'Brien"], ['--database', 'var:db', '--', 'SELECT ', '"O\'Brien"', '']],
  ])('%s', async (_, database, strings, params, args) => {
    await query(database, strings, params);
    expect(shell.callsOf('query').map((c) => JSON.parse(String(c.args.body)))).toEqual([args]);
  });

  it('fails with the error member of the answer', async () => {
    shell.commands.query = () => '{"error":"Notebook has not yet been saved"}';
    await expect(query('duckdb', ['SELECT 1'])).rejects.toThrow(/^Notebook has not yet been saved$/);
  });

  it('refuses a BigInt parameter with a clear error before calling the native side', async () => {
    await expect(query('duckdb', ['a', 'b'], [1n])).rejects.toThrow(/parameter 1 is a BigInt/);
    expect(shell.callsOf('query')).toEqual([]);
  });
});

describe('interpret adapter', () => {
  it('runs the source with the cell’s mode and its cache path as output', async () => {
    await interpret('python', 'json', 'abc');
    expect(shell.callsOf('interpret').map((c) => c.args)).toEqual([
      { interpreter: 'python', input: 'abc', output: '.quorvalent/cache/python-4nb7oofka9ml8nas.json' },
    ]);
  });

  it.each([
    ['an error member', '{"error":"Interpreter not found"}', /^Interpreter not found$/],
    ['a text that is no JSON', 'oops', /no outcome/],
    ['an object without success', '{}', /no outcome/],
  ])('fails on %s', async (_, answer, error) => {
    shell.commands.interpret = () => answer;
    await expect(interpret('node', undefined, '1')).rejects.toThrow(error);
  });
});

describe('agent headers', () => {
  it.each([
    ['everything stored', { 'api-key': 'K', 'anthropic-api-key': 'P' }, 'D', { Authorization: 'apikey K', 'X-Quorvalent-Device': 'D', 'X-Provider-API-Key': 'P' }],
    ['no provider key', { 'api-key': 'K' }, 'D', { Authorization: 'apikey K', 'X-Quorvalent-Device': 'D' }],
    ['no device id', { 'api-key': 'K' }, undefined, { Authorization: 'apikey K' }],
    ['no account key: the scheme and nothing after it', {}, undefined, { Authorization: 'apikey ' }],
  ])('%s', async (_, stored, deviceId, headers) => {
    for (const [name, value] of Object.entries(stored)) credentials.set(name, value);
    if (deviceId !== undefined) shell.stores.set('store.json', new Map([['device-id', deviceId]]));
    expect(await getAgentHeaders()).toEqual(headers);
  });
});

describe('provider key', () => {
  it.each([
    // credential store, local storage → answer, credential store after, local storage after
    ['in the credential store', 'C', 'L', 'C', 'C', 'L'],
    ['only in local storage: moved', undefined, 'L', 'L', 'L', null],
    ['nowhere', undefined, null, undefined, undefined, null],
  ])('%s', async (_, stored, legacy, answer, storedAfter, legacyAfter) => {
    if (stored !== undefined) credentials.set('anthropic-api-key', stored);
    if (legacy !== null) localStorage.setItem('ANTHROPIC_API_KEY', legacy);
    expect(await getAnthropicApiKey()).toBe(answer);
    expect(credentials.get('anthropic-api-key')).toBe(storedAfter);
    expect(localStorage.getItem('ANTHROPIC_API_KEY')).toBe(legacyAfter);
  });

  it('keeps the local-storage key when writing it to the credential store fails', async () => {
    shell.commands.set_credential = () => {
      throw 'the credential store is locked';
    };
    localStorage.setItem('ANTHROPIC_API_KEY', 'L');
    await expect(getAnthropicApiKey()).rejects.toBe('the credential store is locked');
    expect(localStorage.getItem('ANTHROPIC_API_KEY')).toBe('L');
  });

  it('is stored and deleted by name', async () => {
    await setAnthropicApiKey('sk-1');
    expect(credentials.get('anthropic-api-key')).toBe('sk-1');
    await setAnthropicApiKey(null);
    expect(credentials.has('anthropic-api-key')).toBe(false);
    expect(shell.callsOf('delete_credential').map((c) => c.args)).toEqual([{ name: 'anthropic-api-key' }]);
  });
});

it('the desktop host offers no file picker and asks for the provider key', () => {
  const host = createDesktopHost();
  expect([host.disableFilePicker, host.requiresAnthropicApiKey]).toEqual([true, true]);
});
