import { describe, expect, it } from 'vitest';
import { SaveQueue, type SaveCommand } from './save-queue.ts';

/** A native side whose writes the test completes, in any order; the file keeps the text of the last write to end. */
function nativeSide() {
  const started: { command: SaveCommand; notebook: string; finish: (path?: string) => void; fail: (error: string) => void }[] = [];
  let inFlight = 0;
  let maxInFlight = 0;
  let file = '';
  const transport = (command: SaveCommand, notebook: string) =>
    new Promise<string>((resolve, reject) => {
      inFlight++;
      maxInFlight = Math.max(maxInFlight, inFlight);
      started.push({
        command, notebook,
        finish: (path = '/n.html') => {
          inFlight--;
          if (path) file = notebook;
          resolve(path);
        },
        fail: (error) => {
          inFlight--;
          reject(error);
        },
      });
    });
  return { started, transport, file: () => file, maxInFlight: () => maxInFlight };
}

const settle = () => new Promise((r) => setTimeout(r, 0));

describe('SaveQueue', () => {
  it('writes one at a time and ends with the newest autosave, dropping those overtaken while waiting', async () => {
    const native = nativeSide();
    const queue = new SaveQueue(native.transport);
    const answers = ['a', 'b', 'c', 'd'].map((text) => queue.write('save', text, { replaceable: true }));
    await settle();
    expect(native.started.map((w) => w.notebook)).toEqual(['a']);
    native.started[0].finish();
    await settle();
    native.started[1].finish();
    await settle();
    expect(native.started.map((w) => w.notebook)).toEqual(['a', 'd']);
    expect(await Promise.all(answers)).toEqual(['/n.html', null, null, '/n.html']);
    expect([native.file(), native.maxInFlight(), queue.busy]).toEqual(['d', 1, false]);
  });

  it('never drops an explicit save, and keeps it before the autosave issued after it', async () => {
    const native = nativeSide();
    const queue = new SaveQueue(native.transport);
    void queue.write('save', 'first autosave', { replaceable: true });
    const explicit = queue.write('save_as', 'before the commit');
    void queue.write('save', 'after the commit', { replaceable: true });
    void queue.write('save', 'newest', { replaceable: true });
    for (let i = 0; i < 3; i++) {
      await settle();
      native.started[i].finish();
    }
    await settle();
    expect(native.started.map((w) => [w.command, w.notebook])).toEqual([
      ['save', 'first autosave'], ['save_as', 'before the commit'], ['save', 'newest'],
    ]);
    expect(await explicit).toBe('/n.html');
    expect(native.file()).toBe('newest');
  });

  it('reports a failure to its own write only and goes on with the next', async () => {
    const native = nativeSide();
    const queue = new SaveQueue(native.transport);
    const failing = queue.write('save', 'x', { replaceable: true });
    const next = queue.write('save_as', 'y');
    await settle();
    native.started[0].fail('Failed to save: disk full');
    await expect(failing).rejects.toBe('Failed to save: disk full');
    await settle();
    native.started[1].finish('');
    expect(await next).toBe('');
  });

  it('resolves idle once every write issued so far has ended', async () => {
    const native = nativeSide();
    const queue = new SaveQueue(native.transport);
    await queue.idle();
    void queue.write('save', 'x', { replaceable: true });
    let idle = false;
    void queue.idle().then(() => (idle = true));
    await settle();
    expect(idle).toBe(false);
    native.started[0].finish();
    await settle();
    expect(idle).toBe(true);
  });
});
