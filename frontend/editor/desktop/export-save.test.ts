// Saving exports through the page's shell module against a fake native side whose save
// dialog is scripted and whose file writing, like the shell's, accepts only the path the
// dialog returned.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { setTransport, type Transport } from '../../shared/shell/bridge.ts';
import { fromBase64 } from '../../shared/shell/base64.ts';
import { FakeShell } from '../../shared/testing/fake-shell.ts';
import { exportExtension, exportFileName, exportFilters, maxExportNameBytes, saveExport } from './export-save.ts';

describe('exportFilters', () => {
  it.each([
    ['image/png', [{ name: 'image/png', extensions: ['png'] }]],
    ['image/svg+xml', [{ name: 'image/svg+xml', extensions: ['svg'] }]],
    ['text/csv;charset=utf-8', [{ name: 'text/csv;charset=utf-8', extensions: ['csv'] }]],
    ['IMAGE/JPEG', [{ name: 'IMAGE/JPEG', extensions: ['jpg'] }]],
    ['application/x-unknown-thing', []],
    ['', []],
  ])('%s gives %o', (type, filters) => {
    expect(exportFilters(type)).toEqual(filters);
  });

  it('takes the first extension of the standard table only', () => {
    // Types of the fuller table (vendor and non-standard ones) have none here.
    expect([exportExtension('text/plain'), exportExtension('application/vnd.ms-excel')]).toEqual(['txt', undefined]);
  });
});

describe('exportFileName', () => {
  it.each([
    ['chart.png', 'image/png', 'chart.png'],
    ['../../.bashrc', '', '.bashrc'],
    ['/home/user/.ssh/authorized_keys', '', 'authorized_keys'],
    ['C:\\Users\\x\\evil.exe', '', 'evil.exe'],
    ['a\u0000b\nc\u001bd.csv', 'text/csv', 'abcd.csv'],
    ['invoice\u202Egnp.exe', '', 'invoicegnp.exe'],
    ['  spaced  ', '', 'spaced'],
    ['..', 'image/png', 'export.png'],
    ['dir/', 'image/svg+xml', 'export.svg'],
    ['', 'application/x-unknown', 'export'],
  ])('%j becomes %j', (title, type, name) => {
    expect(exportFileName(title, type)).toBe(name);
  });

  it('bounds the length in bytes and keeps the extension', () => {
    const name = exportFileName('é'.repeat(300) + '.png', 'image/png');
    expect(new TextEncoder().encode(name).length).toBeLessThanOrEqual(maxExportNameBytes);
    expect(name).toMatch(/^é+\.png$/);
  });
});

describe('saveExport', () => {
  let shell: FakeShell;
  let previous: Transport;
  let answers: (string | null)[];
  let picked: Set<string>;
  const written = new Map<string, Uint8Array>();

  beforeEach(() => {
    shell = new FakeShell();
    answers = [];
    picked = new Set();
    written.clear();
    shell.commands['plugin:dialog|save'] = () => {
      const path = answers.shift() ?? null;
      if (path !== null) picked.add(path);
      return path;
    };
    shell.commands['plugin:fs|write_file'] = ({ path, data }) => {
      if (!picked.has(String(path))) throw `forbidden path: ${String(path)}`;
      written.set(String(path), fromBase64(String(data)));
      return null;
    };
    shell.commands['plugin:dialog|message'] = () => null;
    previous = setTransport(shell.transport);
  });
  afterEach(() => {
    setTransport(previous);
    vi.restoreAllMocks();
  });

  it('proposes the plain name with the type’s filter and writes the blob’s bytes where the user chose', async () => {
    const bytes = new Uint8Array([0x89, 0x50, 0x4e, 0x47, 0, 255, 13, 10]);
    answers.push('/tmp/out/chart.png');
    await saveExport({ title: '../chart.png', blob: new Blob([bytes], { type: 'image/png' }) });
    expect(shell.callsOf('plugin:dialog|save').map((call) => call.args)).toEqual([
      { defaultPath: 'chart.png', filters: [{ name: 'image/png', extensions: ['png'] }] },
    ]);
    expect(written.get('/tmp/out/chart.png')).toEqual(bytes);
  });

  it('offers no filter for an unknown type', async () => {
    answers.push('/tmp/out/data');
    await saveExport({ title: 'data', blob: new Blob(['x'], { type: 'application/x-unknown' }) });
    expect(shell.callsOf('plugin:dialog|save')[0].args).toEqual({ defaultPath: 'data' });
    expect(new TextDecoder().decode(written.get('/tmp/out/data'))).toBe('x');
  });

  it('writes nothing when the dialog is cancelled', async () => {
    answers.push(null);
    await saveExport({ title: 'a.svg', blob: new Blob(['<svg/>'], { type: 'image/svg+xml' }) });
    expect(shell.callsOf('plugin:fs|write_file')).toEqual([]);
  });

  it('tells the user about a failed write, logs it and fails', async () => {
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
    shell.commands['plugin:fs|write_file'] = ({ path }) => {
      throw `forbidden path: ${String(path)}`;
    };
    answers.push('/tmp/out/a.csv');
    await expect(saveExport({ title: 'a.csv', blob: new Blob(['1,2'], { type: 'text/csv' }) })).rejects.toBe('forbidden path: /tmp/out/a.csv');
    expect(shell.callsOf('plugin:dialog|message').map((call) => call.args)).toEqual([
      { message: 'The export could not be saved to /tmp/out/a.csv: forbidden path: /tmp/out/a.csv', title: 'Export failed', kind: 'error' },
    ]);
    expect(errors).toHaveBeenCalledOnce();
  });
});
