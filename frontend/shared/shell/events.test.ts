// Window events and the close request as a page sees them, with the fake shell.
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { setTransport, type Transport } from './bridge.ts';
import { CLOSE_REQUESTED, listen, onCloseRequested } from './events.ts';
import { FakeShell } from '../testing/fake-shell.ts';

let shell: FakeShell;
let previous: Transport;

beforeEach(() => {
  shell = new FakeShell();
  previous = setTransport(shell.transport);
});
afterEach(() => void setTransport(previous));

describe('listen', () => {
  it('registers with the shell and hears only its own event until it stops', async () => {
    const saves: unknown[] = [];
    const themes: unknown[] = [];
    const stopSave = await listen('save', (p) => saves.push(p));
    await listen('theme', (p) => themes.push(p));
    expect(shell.listeners.get('save')?.size).toBe(1);
    shell.emit('save', null);
    shell.emit('theme', 'ink');
    shell.emit('mode', 'python');
    expect(saves).toEqual([null]);
    expect(themes).toEqual(['ink']);
    await stopSave();
    await stopSave();
    shell.emit('save', null);
    expect(saves).toEqual([null]);
    expect(shell.listeners.get('save')?.size).toBe(0);
    expect(shell.callsOf('plugin:event|unlisten')).toHaveLength(1);
  });

  it('keeps delivering to the other listeners when one throws', async () => {
    const heard: string[] = [];
    const errors: unknown[] = [];
    const original = console.error;
    console.error = (e: unknown) => void errors.push(e);
    try {
      await listen('reload', () => {
        throw new Error('boom');
      });
      await listen('reload', () => void heard.push('second'));
      shell.emit('reload');
    } finally {
      console.error = original;
    }
    expect(heard).toEqual(['second']);
    expect(errors).toHaveLength(1);
  });
});

describe('onCloseRequested', () => {
  it('lets the window close unless a listener prevents it, waiting for listeners that ask first', async () => {
    let keep = true;
    const stop = await onCloseRequested(async (event) => {
      await new Promise((r) => setTimeout(r, 5));
      if (keep) event.preventDefault();
    });
    expect(shell.listeners.get(CLOSE_REQUESTED)?.size).toBe(1);
    await expect(shell.requestClose()).resolves.toBe(true);
    keep = false;
    await expect(shell.requestClose()).resolves.toBe(false);
    keep = true;
    await stop();
    expect(shell.listeners.get(CLOSE_REQUESTED)?.size).toBe(0);
    await expect(shell.requestClose()).resolves.toBe(false);
  });

  it('forgets the listener when the shell refuses to register it', async () => {
    setTransport(() => Promise.reject('Command plugin:event|listen not allowed by ACL'));
    let asked = 0;
    await expect(onCloseRequested(() => void asked++)).rejects.toBe('Command plugin:event|listen not allowed by ACL');
    setTransport(shell.transport);
    await expect(shell.requestClose()).resolves.toBe(false);
    expect(asked).toBe(0);
  });
});
