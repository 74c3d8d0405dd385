// The sign-in page: a device sign-in. It asks the account service for a sign-in
// request, opens the confirmation page in the user's browser, polls until the request
// is accepted and hands the account key to the native `signin`.
import { useEffect, useRef, useState } from 'react';
import { twMerge } from 'tailwind-merge';
import { settings } from 'virtual:settings';
import { invoke } from '../shared/shell/bridge.ts';
import { closeWindow } from '../shared/shell/window.ts';
import { Spinner } from '../shared/spinner.tsx';
import { openLink } from '../shared/open-link.ts';
import { useWindowFocus } from '../shared/window-focus.ts';
import { requestApi } from './request-api.ts';
import { Logo } from './logo.tsx';

/** Polls start this far apart… */
const pollInterval = 5000;
/** …but never sooner than this after the previous answer. */
const pollRest = 1000;
/** How long after "Open browser" the page turns to "Signing in…" and starts polling. */
const signingInDelay = 1000;

interface StartAnswer {
  id?: unknown;
  confirmationCode?: unknown;
}

interface PollAnswer {
  status?: unknown;
  apiKey?: { key?: unknown };
}

const buttonClass = 'flex justify-center items-center cursor-pointer mx-auto w-54 px-4 py-3 rounded text-white font-semibold';
const enabledClass = 'bg-blue-500 hover:bg-blue-600 active:bg-blue-700 hover:shadow-md active:shadow-none';
const spinnerClass = 'mr-3 -ml-1 size-5 animate-spin';

/** The whole page, rendered into "#root" of "signin.html". */
export function SignInPage() {
  const [id, setId] = useState<unknown>(null);
  const [code, setCode] = useState<unknown>(null);
  const [signingIn, setSigningIn] = useState(false);
  /** Why the program could not take the accepted key (no credential store, say); the page then stops. */
  const [failure, setFailure] = useState<string | null>(null);
  const focused = useWindowFocus();
  const timers = useRef(new Set<ReturnType<typeof setTimeout>>());

  useEffect(() => {
    const controller = new AbortController();
    // A failed start is not retried nor shown: the page stays on "Loading…" and the
    // rejection reaches the console. Only the abort of a page going away is expected.
    requestApi<StartAnswer>('/app/auth/request', {
      method: 'POST',
      body: { scopes: ['desktop:default'], deviceDescription: 'Quorvalent Desktop' },
      signal: controller.signal,
    }).then(
      (answer) => {
        if (controller.signal.aborted) return;
        setId(answer.id ?? null);
        setCode(answer.confirmationCode ?? null);
      },
      (error: unknown) => {
        if (!controller.signal.aborted) throw error;
      },
    );
    return () => controller.abort();
  }, []);

  useEffect(() => {
    if (id === null || !signingIn || !focused) return;
    const controller = new AbortController();
    void pollSignIn(id, controller.signal, (reason) => {
      setSigningIn(false);
      setFailure(reason);
    });
    return () => controller.abort();
  }, [id, signingIn, focused]);

  useEffect(() => {
    const pending = timers.current;
    return () => pending.forEach(clearTimeout);
  }, []);

  const openBrowser = () => {
    openLink(`${settings.webOrigin}/auth-desktop?code=${encodeURIComponent(String(code))}&utm_source=desktop`);
    const timer = setTimeout(() => {
      timers.current.delete(timer);
      setSigningIn(true);
    }, signingInDelay);
    timers.current.add(timer);
  };

  const ready = code !== null && failure === null;
  return (
    <main className="flex flex-col items-center justify-center p-4 h-dvh relative">
      <div className="absolute top-2 left-2">
        <Logo />
      </div>
      <div className="flex flex-col gap-4 text-center">
        <h1 className="text-2xl font-semibold">Sign in to Quorvalent</h1>
        <button
          type="button"
          className={twMerge(buttonClass, ready ? enabledClass : 'bg-gray-500')}
          disabled={!ready}
          onClick={openBrowser}
        >
          {id === null ? (
            <>
              <Spinner className={spinnerClass} />
              Loading…
            </>
          ) : signingIn ? (
            <>
              <Spinner className={spinnerClass} />
              Signing in…
            </>
          ) : (
            'Open browser'
          )}
        </button>
        {failure !== null ? (
          <p className="text-red-600 text-sm" role="alert">
            {failure}
          </p>
        ) : (
          <p className="text-gray-500 text-sm">
            {signingIn ? (
              'Please complete sign-in in your browser'
            ) : (
              <>
                No account?{' '}
                <a
                  className="text-blue-500"
                  href={`${settings.webOrigin}/login?screen=signup&utm_source=desktop`}
                  target="_blank"
                  rel="noreferrer noopener"
                >
                  Sign up
                </a>
              </>
            )}
          </p>
        )}
      </div>
    </main>
  );
}

// Polls the sign-in request until it is settled or the signal aborts. Polls start
// `pollInterval` apart, never sooner than `pollRest` after the previous answer; every
// failure is logged by its message alone (an answer may hold the key) and polling goes on.
// A key the program could not take ends the polling: the request is used up by then, and
// `signInFailed` is told why.
async function pollSignIn(id: unknown, signal: AbortSignal, signInFailed: (reason: string) => void): Promise<void> {
  let due = Date.now();
  while (!signal.aborted) {
    try {
      const answer = await requestApi<PollAnswer>('/app/auth/request/poll', { method: 'POST', body: { id }, signal });
      if (await settle(answer, signInFailed)) return;
    } catch (error) {
      console.error(error instanceof Error ? error.message : String(error));
    }
    due = Math.max(due + pollInterval, Date.now() + pollRest);
    await sleep(due - Date.now(), signal);
  }
}

/** Acts on a poll answer; true when the request is settled and polling ends. */
async function settle(answer: PollAnswer | null, signInFailed: (reason: string) => void): Promise<boolean> {
  const status = answer?.status;
  switch (status) {
    case 'pending':
      return false;
    case 'accepted': {
      const key = answer?.apiKey?.key;
      if (typeof key !== 'string' || key === '') throw new Error('accepted without an account key');
      try {
        await invoke('signin', { key });
      } catch (error) {
        const reason = error instanceof Error ? error.message : String(error);
        console.error(reason);
        signInFailed(reason);
      }
      return true;
    }
    case 'consumed':
    case 'expired':
      await closeWindow();
      return true;
    default:
      throw new Error(`unexpected status: ${String(status)}`);
  }
}

/** Waits the time out, or less when the signal aborts. */
function sleep(ms: number, signal: AbortSignal): Promise<void> {
  return new Promise((resolve) => {
    if (signal.aborted) return resolve();
    const done = () => {
      clearTimeout(timer);
      signal.removeEventListener('abort', done);
      resolve();
    };
    const timer = setTimeout(done, ms);
    signal.addEventListener('abort', done, { once: true });
  });
}
