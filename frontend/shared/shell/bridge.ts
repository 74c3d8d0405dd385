// The command bridge between a page and the native side. Every native command and every
// shell service is reached by name with one object of named arguments; the answer is a
// JSON value, a failure is the native side's error text.
//
// The transport is the one seam between this module and the toolkit: in the desktop
// program's web views the shell's own transport is installed when this module loads;
// tests install a fake of their own.
import { webkitTransport } from './webkit-transport.ts';

/** Sends one call to the native side; resolves with its JSON answer, rejects with its error text. */
export type Transport = (cmd: string, args: Record<string, unknown>) => Promise<unknown>;

/** What a transport hands on from the native side: window events and the close request. */
export interface NativeEvents {
  /** One event sent to this page's window. */
  event(name: string, payload: unknown): void;
  /** The user asked to close the window; resolves with whether the page keeps it open. */
  closeRequested(): Promise<boolean>;
}

const missingBridge: Transport = () => Promise.reject('the shell bridge is not available in this page');

let sink: NativeEvents = { event() {}, closeRequested: async () => false };

/** The events' entry point, for transports: forwards to whatever `setEventSink` installed. */
export const nativeEvents: NativeEvents = {
  event: (name, payload) => sink.event(name, payload),
  closeRequested: () => sink.closeRequested(),
};

/** Installs the receiver of native events (the page's listeners, events.ts). */
export function setEventSink(receiver: NativeEvents): void {
  sink = receiver;
}

let current: Transport =
  (typeof document === 'undefined' ? null : webkitTransport(document, nativeEvents)) ?? missingBridge;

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
