// @vitest-environment jsdom
// The page end of the desktop bridge against a stand-in of the shell's end, which in the
// program lives in a script world of its own and speaks only through DOM events.
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { NativeEvents } from './bridge.ts';
import { SHELL_ATTRIBUTE, shellWindowLabel, webkitTransport } from './webkit-transport.ts';

interface ShellEnd {
  calls: { id: number; cmd: string; args: unknown }[];
  answer(id: number, body: { ok: boolean; value?: unknown; error?: string }): void;
  event(detail: unknown): void;
  closeAnswers: unknown[];
}

// What the shell's end does in the page's top document.
function shellEnd(doc: Document): ShellEnd {
  const end: ShellEnd = {
    calls: [],
    closeAnswers: [],
    answer: (id, body) =>
      doc.dispatchEvent(new CustomEvent('quorvalent-shell:answer', { detail: JSON.stringify({ id, ...body }) })),
    event: (detail) => doc.dispatchEvent(new CustomEvent('quorvalent-shell:event', { detail: JSON.stringify(detail) })),
  };
  doc.addEventListener('quorvalent-shell:call', (e) => end.calls.push(JSON.parse((e as CustomEvent).detail)));
  doc.addEventListener('quorvalent-shell:close-answer', (e) => end.closeAnswers.push(JSON.parse((e as CustomEvent).detail)));
  return end;
}

function freshDocument(label: string | null): Document {
  const doc = document.implementation.createHTMLDocument('page');
  if (label !== null) doc.documentElement.setAttribute(SHELL_ATTRIBUTE, label);
  return doc;
}

const quiet: NativeEvents = { event() {}, closeRequested: async () => false };

afterEach(() => vi.restoreAllMocks());

describe('webkitTransport', () => {
  it('is absent outside the shell, and names the window inside it', () => {
    expect(webkitTransport(freshDocument(null), quiet)).toBeNull();
    expect(shellWindowLabel(freshDocument(null))).toBeNull();
    expect(shellWindowLabel(freshDocument('signin'))).toBe('signin');
  });

  it('sends each call as JSON text and settles it by its own id, in any order', async () => {
    const doc = freshDocument('editor-1');
    const end = shellEnd(doc);
    const transport = webkitTransport(doc, quiet)!;
    const first = transport('load', {});
    const second = transport('save', { notebook: '<html>\u2028</html>' });
    const third = transport('plugin:app|version', {});
    expect(end.calls.map((c) => [c.cmd, c.args])).toEqual([
      ['load', {}],
      ['save', { notebook: '<html>\u2028</html>' }],
      ['plugin:app|version', {}],
    ]);
    const ids = end.calls.map((c) => c.id);
    expect(new Set(ids).size).toBe(3);
    end.answer(ids[2], { ok: true, value: '1.6.0' });
    end.answer(ids[0], { ok: false, error: 'Failed to read: gone' });
    end.answer(ids[1], { ok: true });
    await expect(third).resolves.toBe('1.6.0');
    await expect(first).rejects.toBe('Failed to read: gone');
    await expect(second).resolves.toBeNull();
  });

  it('ignores answers it did not ask for and events that are not its JSON', async () => {
    const doc = freshDocument('editor-1');
    const end = shellEnd(doc);
    const events = { event: vi.fn(), closeRequested: vi.fn(async () => false) };
    const transport = webkitTransport(doc, events)!;
    const call = transport('echo', {});
    end.answer(999, { ok: true, value: 'stray' });
    doc.dispatchEvent(new CustomEvent('quorvalent-shell:answer', { detail: { id: end.calls[0].id, ok: true } }));
    doc.dispatchEvent(new CustomEvent('quorvalent-shell:event', { detail: 'not json' }));
    end.answer(end.calls[0].id, { ok: true, value: 'mine' });
    end.answer(end.calls[0].id, { ok: true, value: 'twice' });
    await expect(call).resolves.toBe('mine');
    expect(events.event).not.toHaveBeenCalled();
  });

  it('hands events on and answers the close request with the listeners\' decision', async () => {
    const doc = freshDocument('editor-1');
    const end = shellEnd(doc);
    const decisions = [true, false];
    const events = { event: vi.fn(), closeRequested: vi.fn(async () => decisions.shift()!) };
    webkitTransport(doc, events);
    end.event({ event: 'theme', payload: 'deep-space' });
    expect(events.event).toHaveBeenCalledWith('theme', 'deep-space');
    end.event({ event: 'window:close-requested', payload: null, close: 7 });
    end.event({ event: 'window:close-requested', payload: null, close: 8 });
    await vi.waitFor(() => expect(end.closeAnswers).toHaveLength(2));
    expect(end.closeAnswers).toEqual([
      { id: 7, refused: true },
      { id: 8, refused: false },
    ]);
    expect(events.event).toHaveBeenCalledTimes(1);
  });

  it('keeps the window when a close listener fails', async () => {
    const doc = freshDocument('editor-1');
    const end = shellEnd(doc);
    webkitTransport(doc, { event() {}, closeRequested: () => Promise.reject(new Error('broken')) });
    end.event({ event: 'window:close-requested', payload: null, close: 1 });
    await vi.waitFor(() => expect(end.closeAnswers).toEqual([{ id: 1, refused: true }]));
  });
});
