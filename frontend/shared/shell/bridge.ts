// The command bridge between a page and the native side. Every native command and every
// shell service is reached by name with one object of named arguments; the answer is a
// JSON value, a failure is the native side's error text.
//
// The transport is the one seam between this module and the toolkit: the shell's
// backend installs the real one, tests install a fake of their own.

/** Sends one call to the native side; resolves with its JSON answer, rejects with its error text. */
export type Transport = (cmd: string, args: Record<string, unknown>) => Promise<unknown>;

const missingBridge: Transport = () => Promise.reject('the shell bridge is not available in this page');

let current: Transport = missingBridge;

/** Replaces the transport behind `invoke`; answers the one it replaces. */
export function setTransport(transport: Transport): Transport {
  const previous = current;
  current = transport;
  return previous;
}

/**
 * Calls a native command (`signin`) or a shell service ("plugin:" + service + "|" +
 * operation). The shell adds the calling window itself; a page never names it.
 * Rejects with the error text (a string) that the native side answered.
 */
export function invoke<T = unknown>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  return current(cmd, args) as Promise<T>;
}
