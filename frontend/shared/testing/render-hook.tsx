// Running hooks in jsdom for tests, without a testing library. Meant for hooks whose
// updates come from outside events (network answers, timers): React renders them on
// its own schedule, as in a page, and `waitFor` polls for the expected state, so the
// file turns off React's act() checks (which expect every update inside act()).
import { flushSync } from 'react-dom';
import { createRoot } from 'react-dom/client';
import type { ReactNode } from 'react';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = false;

export interface RenderedHook<Props, Result> {
  /** The hook's value of the last render. */
  readonly result: { readonly current: Result };
  rerender(props: Props): Promise<void>;
  unmount(): Promise<void>;
}

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

/** Renders a component that calls `hook` with `props`; every later render updates `result`. */
export async function renderHook<Props, Result>(hook: (props: Props) => Result, props: Props): Promise<RenderedHook<Props, Result>> {
  const result = { current: undefined as Result };
  function Probe({ probeProps }: { probeProps: Props }): ReactNode {
    result.current = hook(probeProps);
    return null;
  }
  const container = document.createElement('div');
  document.body.appendChild(container);
  const root = createRoot(container);
  flushSync(() => root.render(<Probe probeProps={props} />));
  await settle();
  return {
    result,
    rerender: async (next) => {
      flushSync(() => root.render(<Probe probeProps={next} />));
      await settle();
    },
    unmount: async () => {
      flushSync(() => root.unmount());
      container.remove();
      await settle();
    },
  };
}

/** Waits until `check` stops throwing; fails with its last error after `timeoutMs`. */
export async function waitFor<T>(check: () => T, timeoutMs = 10_000): Promise<T> {
  const end = Date.now() + timeoutMs;
  for (;;) {
    try {
      return check();
    } catch (error) {
      if (Date.now() > end) throw error;
      await new Promise((resolve) => setTimeout(resolve, 5));
    }
  }
}
