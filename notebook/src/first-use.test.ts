// A module loaded at first use: one load however often it is asked for, a "still loading"
// error until it is there, and a failed load remembered rather than tried again.
import { describe, expect, it } from 'vitest';
import { loadedAtFirstUse } from './first-use.ts';

class Waiting extends Error {
  constructor(readonly load: Promise<void>) {
    super('waiting');
  }
}

function counted<T>(result: () => Promise<T>) {
  const calls = { count: 0 };
  const module = loadedAtFirstUse('the test module', () => {
    calls.count++;
    return result();
  }, (load) => new Waiting(load));
  return { module, calls };
}

describe('a module loaded at first use', () => {
  it('loads once, on the first get or load, and gives its value once loaded', async () => {
    const { module, calls } = counted(async () => 42);
    expect(calls.count).toBe(0);
    let waiting: unknown;
    try {
      module.get();
    } catch (error) {
      waiting = error;
    }
    expect(waiting).toBeInstanceOf(Waiting);
    expect(() => module.get()).toThrow(Waiting);
    await (waiting as Waiting).load;
    await module.load();
    expect(module.get()).toBe(42);
    expect(calls.count).toBe(1);
  });

  it('remembers a failed load: it is not tried again, and get says why', async () => {
    const { module, calls } = counted<number>(() => Promise.reject(new Error('chunk missing')));
    await expect(module.load()).rejects.toThrow('chunk missing');
    expect(() => module.get()).toThrow('the test module could not be loaded: chunk missing');
    await expect(module.load()).rejects.toThrow('chunk missing');
    expect(calls.count).toBe(1);
  });

  it('leaves no unhandled rejection when only get started a load that fails', async () => {
    const { module } = counted<number>(() => Promise.reject('no network'));
    expect(() => module.get()).toThrow(Waiting);
    await expect(module.load()).rejects.toBe('no network');
    expect(() => module.get()).toThrow('the test module could not be loaded: no network');
  });
});
