// The editor page's start calls. They go out from the page's first, small script, before
// the editor's own scripts have loaded, and the runtime frame starts as soon as they have
// all answered.
import { invoke } from '../../shared/shell/bridge.ts';

/** The answers of the start calls, as they come. */
export interface StartCalls {
  /** The answers of `load`, `get_worker_config` and `get_agent_origin`; fails when one fails. */
  readonly answers: Promise<readonly [text: string, config: string, agentOrigin: string]>;
  /** The answer of `is_notebook_trusted`; one that fails counts as not trusted. */
  readonly trusted: Promise<boolean>;
}

/** Sends the start calls. */
export function sendStartCalls(): StartCalls {
  const answers = Promise.all([invoke<string>('load'), invoke<string>('get_worker_config'), invoke<string>('get_agent_origin')] as const);
  // The window's trust follows what `load` read. The shell runs these calls in the order they
  // are sent, each to its end before the next, so the trust asked for right after `load` is
  // that of what it read: one round to the native side, not two.
  const trusted = invoke<boolean>('is_notebook_trusted').then((value) => value === true, () => false);
  return { answers, trusted };
}
