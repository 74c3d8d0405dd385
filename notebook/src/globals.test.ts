import { describe, expect, it } from 'vitest';
import { defaultGlobals, dialectGlobals } from './globals.ts';

describe('dialectGlobals and defaultGlobals', () => {
  it('hold 83 and 84 names, the second adding "quorvalent" after "Object"', () => {
    expect(dialectGlobals.size).toBe(83);
    expect(defaultGlobals.size).toBe(84);
    const dialect = [...dialectGlobals];
    const defaults = [...defaultGlobals];
    expect(defaults.filter((name) => name !== 'quorvalent')).toEqual(dialect);
    expect(defaults.slice(defaults.indexOf('Object'), defaults.indexOf('Object') + 3)).toEqual(['Object', 'quorvalent', 'parseFloat']);
    expect(dialectGlobals.has('quorvalent')).toBe(false);
  });

  it('keep the order of the runtime page list', () => {
    expect([...dialectGlobals].slice(0, 4)).toEqual(['Array', 'ArrayBuffer', 'atob', 'AudioContext']);
    expect([...dialectGlobals].slice(-3)).toEqual(['WebSocket', 'Worker', 'window']);
    expect([...dialectGlobals].indexOf('cancelAnimationFrame')).toBe([...dialectGlobals].indexOf('RegExp') + 1);
  });

  it('leave the notebook helpers to be references', () => {
    for (const name of ['md', 'html', 'display', 'view', 'Inputs', 'FileAttachment', 'arguments']) {
      expect(defaultGlobals.has(name), name).toBe(false);
    }
    for (const name of ['this', 'undefined', 'eval', 'window']) expect(dialectGlobals.has(name), name).toBe(true);
  });
});
