// Small helpers for the panel's jsdom tests: the per-test set-up over the fake
// conversation, real key and input events, and message fixtures.
import { act, type ReactNode } from 'react';
import { afterEach, beforeEach } from 'vitest';
import { render } from '../../shared/testing/render.tsx';
import { fake, FakeAgent } from './fake-agent.ts';
import type { AgentMessage, AgentMessagePart } from '../use-agent.ts';

// jsdom has no ResizeObserver; the stick-to-bottom scrolling only needs one to exist.
globalThis.ResizeObserver ??= class {
  observe() {}
  unobserve() {}
  disconnect() {}
} as unknown as typeof ResizeObserver;

/**
 * Sets up the file's tests over the fake conversation hook: a fresh fake before each
 * test, and the view last shown with the returned `show` unmounted after it.
 */
export function showOverFakeAgent(): (node: ReactNode) => ReturnType<typeof render> {
  let unmount: (() => Promise<void>) | undefined;
  beforeEach(() => {
    fake.current = new FakeAgent();
  });
  afterEach(async () => {
    await unmount?.();
    unmount = undefined;
  });
  return async (node) => {
    const view = await render(node);
    unmount = view.unmount;
    return view;
  };
}

/** Presses a key on the element; the result tells whether the page kept its default action. */
export async function press(target: Element, key: string, modifiers: KeyboardEventInit = {}): Promise<{ defaultPrevented: boolean; propagated: boolean }> {
  const event = new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true, ...modifiers });
  let propagated = false;
  const outer = () => (propagated = true);
  window.addEventListener('keydown', outer);
  try {
    await act(async () => void target.dispatchEvent(event));
  } finally {
    window.removeEventListener('keydown', outer);
  }
  return { defaultPrevented: event.defaultPrevented, propagated };
}

/** Types into a text field as the user would: the value changes, then an input event. */
export async function type(field: HTMLInputElement | HTMLTextAreaElement, text: string): Promise<void> {
  const prototype = field instanceof HTMLTextAreaElement ? HTMLTextAreaElement.prototype : HTMLInputElement.prototype;
  await act(async () => {
    Object.getOwnPropertyDescriptor(prototype, 'value')!.set!.call(field, text);
    field.dispatchEvent(new InputEvent('input', { bubbles: true, inputType: 'insertText', data: text }));
  });
}

export async function click(element: Element): Promise<void> {
  await act(async () => void element.dispatchEvent(new MouseEvent('click', { bubbles: true, cancelable: true })));
}

/** The chat's "Reset Anthropic API key?" button, while it shows. */
export function findResetButton(container: Element): HTMLButtonElement | undefined {
  return [...container.querySelectorAll('button')].find((b) => b.textContent === 'Reset Anthropic API key?');
}

/** The text of a user prompt. */
export function userMessage(id: string, text: string, hidden = false): AgentMessage {
  return { id, role: 'user', parts: [{ type: 'text', text }], ...(hidden ? { metadata: { hidden: true } } : {}) };
}

export function assistantMessage(id: string, parts: AgentMessagePart[]): AgentMessage {
  return { id, role: 'assistant', parts };
}

/** A tool part of the given tool in the given state; the output or error follows the state. */
export function toolPart(tool: string, toolCallId: string, state: string, input: Record<string, unknown> = {}, errorText = 'Error: cell not found'): AgentMessagePart {
  const part: Record<string, unknown> = { type: `tool-${tool}`, toolCallId, state, input };
  if (state === 'output-available') part.output = true;
  if (state === 'output-error') part.errorText = errorText;
  return part as unknown as AgentMessagePart;
}
