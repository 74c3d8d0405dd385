// @vitest-environment jsdom
import { act } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi, type MockInstance } from 'vitest';
import { settings } from 'virtual:settings';
import { setTransport, type Transport } from '../shared/shell/bridge.ts';
import { FakeShell, type FakeAnswer, type FakeRequest } from '../shared/testing/fake-shell.ts';
import { render } from '../shared/testing/render.tsx';
import { SignInPage } from './signin-page.tsx';
import { requestApi } from './request-api.ts';

const startPath = '/app/auth/request';
const pollPath = '/app/auth/request/poll';
const json = (body: unknown, status = 200, statusText = 'OK'): FakeAnswer => ({ status, statusText, body: JSON.stringify(body) });
const never = new Promise<never>(() => {});

/** Lets every pending promise settle (real macrotask; the page's timers are fake). */
const flush = () => act(() => new Promise<void>((resolve) => setImmediate(resolve)));
const advance = async (ms: number) => {
  await act(() => vi.advanceTimersByTimeAsync(ms));
  await flush();
};

let shell: FakeShell;
let previous: Transport;
let focused: boolean;
let errors: MockInstance<typeof console.error>;
let opened: string[];
let start: FakeAnswer | Promise<FakeAnswer>;
/** Poll answers in order; the last one repeats. A number delays the next answer. */
let polls: (FakeAnswer | Promise<FakeAnswer> | { delay: number; answer: FakeAnswer })[];

beforeEach(() => {
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'Date'] });
  vi.setSystemTime(1_000_000);
  shell = new FakeShell();
  shell.stores.set('store.json', new Map([['device-id', 'device-1']]));
  shell.commands.signin = () => null;
  start = json({ id: 'req-1', confirmationCode: 'ABCD-1234' });
  polls = [json({ status: 'pending' })];
  shell.http = (request: FakeRequest) => {
    const path = new URL(request.url).pathname;
    if (path === startPath) return start;
    if (path !== pollPath) return { status: 404, statusText: 'Not Found' };
    const next = polls.length > 1 ? polls.shift()! : polls[0];
    if ('delay' in next) return new Promise<FakeAnswer>((resolve) => setTimeout(() => resolve(next.answer), next.delay));
    return next;
  };
  previous = setTransport(shell.transport);
  focused = true;
  vi.spyOn(document, 'hasFocus').mockImplementation(() => focused);
  errors = vi.spyOn(console, 'error').mockImplementation(() => {});
  opened = [];
  vi.spyOn(HTMLAnchorElement.prototype, 'click').mockImplementation(function (this: HTMLAnchorElement) {
    opened.push(this.href);
  });
});

afterEach(async () => {
  for (const page of pages.splice(0)) await page.unmount();
  setTransport(previous);
  vi.restoreAllMocks();
  vi.useRealTimers();
});

const pollRequests = () => shell.requests.filter((r) => r.url.endsWith(pollPath));
const pollTimes = () => shell.callsOf('plugin:http|fetch').filter((c) => String(c.args.url).endsWith(pollPath)).map((c) => c.time);
const logged = () => errors.mock.calls.map((args) => args.join(' '));
const button = () => document.querySelector('button')!;

const pages: Awaited<ReturnType<typeof render>>[] = [];

async function showPage() {
  const page = await render(<SignInPage />);
  pages.push(page);
  await flush();
  return page;
}

async function focus(has: boolean) {
  focused = has;
  await act(async () => window.dispatchEvent(new Event(has ? 'focus' : 'blur')));
  await flush();
}

/** Shows the page, clicks "Open browser" and waits until the signing-in flag is set. */
async function signingIn() {
  const page = await showPage();
  await act(async () => button().click());
  await advance(1000);
  return page;
}

describe('requestApi', () => {
  it.each([
    ['a device id', new Map([['device-id', 'dev-42']]), '1.6.0', 'dev-42'],
    ['no device id', new Map(), '1.6.0', ''],
    ['a device id that is not text', new Map([['device-id', 42]]), '2.0.0-beta.1', ''],
  ])('sends the standard headers with %s', async (_, store, version, device) => {
    shell.stores.set('store.json', store as Map<string, unknown>);
    shell.version = version;
    shell.http = () => json({ ok: true });
    await expect(requestApi('/app/x', { method: 'POST', body: { a: [1, 'b'] } })).resolves.toEqual({ ok: true });
    expect(shell.requests).toHaveLength(1);
    const [request] = shell.requests;
    expect([request.method, request.url, request.body]).toEqual(['POST', `${settings.accountApiOrigin}/app/x`, '{"a":[1,"b"]}']);
    expect(request.headers).toEqual([
      ['Accept', 'application/json'],
      ['User-Agent', `Quorvalent Desktop ${version}`],
      ['X-Quorvalent-Api-Version', '2025-01-27'],
      ['X-Quorvalent-Device', device],
      ['Content-Type', 'application/json'],
    ]);
  });

  it('sends no Content-Type and no body without a body; extra headers come last and replace', async () => {
    shell.http = () => json([]);
    await requestApi('/app/user', { headers: [['accept', 'text/plain'], ['X-Extra', '1']] });
    const [request] = shell.requests;
    expect([request.method, request.body]).toEqual(['GET', null]);
    expect(request.headers).toEqual([
      ['User-Agent', 'Quorvalent Desktop 1.6.0'],
      ['X-Quorvalent-Api-Version', '2025-01-27'],
      ['X-Quorvalent-Device', 'device-1'],
      ['accept', 'text/plain'],
      ['X-Extra', '1'],
    ]);
  });

  it('reads the store, the version and the device id anew on every call', async () => {
    shell.http = () => json({});
    await requestApi('/a');
    shell.version = '1.7.0';
    shell.stores.get('store.json')!.set('device-id', 'device-2');
    await requestApi('/b');
    expect(shell.callsOf('plugin:store|load').map((c) => c.args)).toEqual([{ path: 'store.json' }, { path: 'store.json' }]);
    expect(shell.requests[1].headers.slice(1, 4)).toEqual([
      ['User-Agent', 'Quorvalent Desktop 1.7.0'],
      ['X-Quorvalent-Api-Version', '2025-01-27'],
      ['X-Quorvalent-Device', 'device-2'],
    ]);
  });

  it.each([
    [{ status: 500, statusText: 'Internal Server Error', body: 'oops' }, 'Internal Server Error'],
    [{ status: 404, statusText: 'Not Found' }, 'Not Found'],
    [{ status: 302, statusText: 'Found' }, 'Found'],
  ])('fails with the status text: %j', async (answer, message) => {
    shell.http = () => answer;
    await expect(requestApi('/a')).rejects.toThrow(new Error(message));
  });

  it('fails on a body that is not JSON without quoting it', async () => {
    shell.http = () => ({ status: 200, statusText: 'OK', body: 'key=secret-key-1' });
    const failure = await requestApi('/a').catch((e: Error) => e);
    expect((failure as Error).message).toBe('the answer is not JSON');
  });
});

describe('SignInPage', () => {
  describe('start', () => {
    it('sends the start request once, with its exact body', async () => {
      await showPage();
      await advance(60_000);
      expect(shell.requests.map((r) => [r.method, r.url, r.body])).toEqual([
        ['POST', `${settings.accountApiOrigin}${startPath}`, '{"scopes":["desktop:default"],"deviceDescription":"Quorvalent Desktop"}'],
      ]);
    });

    it('stays on "Loading…" after a failed start, with no second request, and leaves the failure unhandled', async () => {
      const unhandled: unknown[] = [];
      const listeners = process.listeners('unhandledRejection');
      process.removeAllListeners('unhandledRejection');
      process.on('unhandledRejection', (reason) => unhandled.push(reason));
      try {
        start = { status: 503, statusText: 'Service Unavailable' };
        await showPage();
        await advance(60_000);
        for (let i = 0; i < 50 && unhandled.length === 0; i++) await new Promise((resolve) => setImmediate(resolve));
      } finally {
        process.removeAllListeners('unhandledRejection');
        for (const listener of listeners) process.on('unhandledRejection', listener);
      }
      expect(button().textContent).toBe('Loading…');
      expect(button().disabled).toBe(true);
      expect(shell.requests).toHaveLength(1);
      expect(unhandled).toEqual([new Error('Service Unavailable')]);
    });

    it('keeps the request id exactly as given in the poll body', async () => {
      start = json({ id: 12345678901, confirmationCode: 'X' });
      await signingIn();
      expect(pollRequests().map((r) => r.body)).toEqual(['{"id":12345678901}']);
    });
  });

  describe('states', () => {
    const base = ['flex', 'justify-center', 'items-center', 'cursor-pointer', 'mx-auto', 'w-54', 'px-4', 'py-3', 'rounded', 'text-white', 'font-semibold'];
    const blue = ['bg-blue-500', 'hover:bg-blue-600', 'active:bg-blue-700', 'hover:shadow-md', 'active:shadow-none'];
    const signUp = `${settings.webOrigin}/login?screen=signup&utm_source=desktop`;

    it.each([
      ['loading', 'Loading…', true, [...base, 'bg-gray-500'], true, 'No account? Sign up'],
      ['ready', 'Open browser', false, [...base, ...blue], false, 'No account? Sign up'],
      ['signing in', 'Signing in…', false, [...base, ...blue], true, 'Please complete sign-in in your browser'],
    ] as const)('%s', async (state, label, disabled, classes, spinner, line) => {
      if (state === 'loading') start = never;
      if (state === 'signing in') await signingIn();
      else await showPage();
      expect(button().textContent).toBe(label);
      expect(button().disabled).toBe(disabled);
      expect(button().className.split(' ').sort()).toEqual([...classes].sort());
      const icon = button().querySelector('svg');
      expect(icon?.getAttribute('class') ?? null).toBe(spinner ? 'mr-3 -ml-1 size-5 animate-spin' : null);
      const below = button().nextElementSibling!;
      expect(below.className).toBe('text-gray-500 text-sm');
      expect(below.textContent).toBe(line);
      const link = below.querySelector('a');
      if (state === 'signing in') expect(link).toBeNull();
      else {
        expect([link!.getAttribute('href'), link!.target, link!.rel, link!.className]).toEqual([
          signUp, '_blank', 'noreferrer noopener', 'text-blue-500',
        ]);
      }
      expect(document.querySelector('h1')!.textContent).toBe('Sign in to Quorvalent');
      expect(document.querySelector('.absolute.top-2.left-2 svg')).not.toBeNull();
    });

    it('opens the confirmation page with the code encoded, and turns to "Signing in…" 1 s later', async () => {
      start = json({ id: 'r', confirmationCode: 'A&B #1' });
      await showPage();
      await act(async () => button().click());
      expect(opened).toEqual([`${settings.webOrigin}/auth-desktop?code=A%26B%20%231&utm_source=desktop`]);
      await advance(999);
      expect(button().textContent).toBe('Open browser');
      expect(pollRequests()).toHaveLength(0);
      await advance(1);
      expect(button().textContent).toBe('Signing in…');
    });
  });

  describe('polling schedule', () => {
    it('sends no poll before the flag is set', async () => {
      await showPage();
      await advance(60_000);
      expect(pollRequests()).toHaveLength(0);
    });

    it('polls at once, then 5 s apart', async () => {
      await signingIn();
      const t0 = Date.now();
      expect(pollTimes()).toEqual([t0]);
      await advance(4999);
      expect(pollTimes()).toHaveLength(1);
      await advance(1);
      await advance(5000);
      expect(pollTimes()).toEqual([t0, t0 + 5000, t0 + 10_000]);
    });

    it.each([
      [4500, 5500],
      [6000, 7000],
      [3999, 5000],
    ])('an answer that takes %i ms: the next poll %i ms after the first', async (delay, next) => {
      polls = [{ delay, answer: json({ status: 'pending' }) }, json({ status: 'pending' })];
      await signingIn();
      const t0 = Date.now();
      await advance(next - 1);
      expect(pollTimes()).toEqual([t0]);
      await advance(1);
      expect(pollTimes()).toEqual([t0, t0 + next]);
    });

    it('waits for focus: no poll while the window lacks it, one at once when it returns', async () => {
      focused = false;
      await signingIn();
      await advance(30_000);
      expect(pollRequests()).toHaveLength(0);
      await focus(true);
      expect(pollTimes()).toEqual([Date.now()]);
    });

    it('blur cancels the poll in flight, logs it, and sends no more until focus returns', async () => {
      polls = [never, json({ status: 'pending' })];
      await signingIn();
      expect(pollRequests()).toHaveLength(1);
      await focus(false);
      expect(pollRequests()[0].signal.aborted).toBe(true);
      expect(shell.callsOf('plugin:http|fetch_cancel')).toHaveLength(1);
      expect(logged()).toHaveLength(1);
      expect(logged()[0]).toMatch(/abort/i);
      await advance(60_000);
      expect(pollRequests()).toHaveLength(1);
      await focus(true);
      expect(pollTimes()).toEqual([expect.any(Number), Date.now()]);
    });

    it('"Open browser" twice opens the page twice and does not restart polling', async () => {
      await signingIn();
      const t0 = Date.now();
      await advance(2000);
      await act(async () => button().click());
      await advance(1000);
      expect(opened).toHaveLength(2);
      expect(pollTimes()).toEqual([t0]);
      await advance(2000);
      expect(pollTimes()).toEqual([t0, t0 + 5000]);
    });

    it('leaves no timer and no request behind when the page goes away', async () => {
      polls = [never];
      const page = await signingIn();
      await act(async () => button().click());
      await pages.splice(pages.indexOf(page), 1)[0].unmount();
      expect(pollRequests()[0].signal.aborted).toBe(true);
      expect(vi.getTimerCount()).toBe(0);
    });
  });

  describe('poll answers', () => {
    it.each([
      ['pending', json({ status: 'pending' }), { signin: 0, close: 0, log: null, goesOn: true }],
      ['accepted with a key', json({ status: 'accepted', apiKey: { key: 'qv-key-123' } }), { signin: 1, close: 0, log: null, goesOn: false }],
      ['accepted without apiKey', json({ status: 'accepted' }), { signin: 0, close: 0, log: 'accepted without an account key', goesOn: true }],
      ['accepted with an empty key', json({ status: 'accepted', apiKey: { key: '' } }), { signin: 0, close: 0, log: 'accepted without an account key', goesOn: true }],
      ['consumed', json({ status: 'consumed' }), { signin: 0, close: 1, log: null, goesOn: false }],
      ['expired', json({ status: 'expired' }), { signin: 0, close: 1, log: null, goesOn: false }],
      ['an odd status', json({ status: 'weird' }), { signin: 0, close: 0, log: 'unexpected status: weird', goesOn: true }],
      ['no status', json({}), { signin: 0, close: 0, log: 'unexpected status: undefined', goesOn: true }],
      ['HTTP 500', { status: 500, statusText: 'Internal Server Error' }, { signin: 0, close: 0, log: 'Internal Server Error', goesOn: true }],
    ])('%s', async (_, answer, expected) => {
      polls = [answer, json({ status: 'pending' })];
      await signingIn();
      expect(shell.callsOf('signin').map((c) => c.args)).toEqual(expected.signin ? [{ key: 'qv-key-123' }] : []);
      expect(shell.callsOf('plugin:window|close')).toHaveLength(expected.close);
      expect(logged()).toEqual(expected.log ? [expected.log] : []);
      await advance(5000);
      expect(pollRequests()).toHaveLength(expected.goesOn ? 2 : 1);
      await advance(60_000);
      if (!expected.goesOn) expect(pollRequests()).toHaveLength(1);
      expect(shell.callsOf('signin')).toHaveLength(expected.signin);
    });

    it('says why when the program cannot keep the key, stops polling and stays open', async () => {
      const why = 'Unable to store the account key: no credential store is available (install gnome-keyring or another Secret Service provider)';
      shell.commands.signin = () => Promise.reject(why);
      polls = [json({ status: 'accepted', apiKey: { key: 'qv-key-123' } }), json({ status: 'consumed' })];
      await signingIn();
      await advance(60_000);
      expect(document.querySelector('[role="alert"]')?.textContent).toBe(why);
      expect(button().textContent).toBe('Open browser');
      expect(button().disabled).toBe(true);
      expect(pollRequests()).toHaveLength(1);
      expect(shell.callsOf('plugin:window|close')).toHaveLength(0);
      // Logged by its message alone: the answer that carried the key is named nowhere.
      expect(logged()).toEqual([why]);
      expect(logged().join('\n')).not.toContain('qv-key-123');
      expect(document.body.textContent).not.toContain('qv-key-123');
    });
  });
});
