// Signing in, in the real program: started with no account key it shows the sign-in window;
// "Open browser" hands the confirmation address to the default browser (here a recording
// handler installed through the test home's mimeapps.list), and once the stand-in account
// service accepts the request the key lands in the credential store, the sign-in window
// goes and a new notebook window opens.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { chmodSync, existsSync, mkdirSync, mkdtempSync, readFileSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { loadSettings } from '../../scripts/lib/settings.ts';
import { programVersion } from '../../tools/standins/routes/update.ts';
import type { DeviceSignIn } from '../../tools/standins/routes/account.ts';
import { Program, buildDir, programAvailable, removeHome } from './program.ts';
import { screenshotWhenDrawn, storedCredential } from './checks.ts';
import { poll } from '../webdriver.ts';

/**
 * Makes `home` send http and https addresses to a script that appends each address it is
 * given to a file, as a default browser would be handed them. Answers that file's path.
 */
function installRecordingBrowser(home: string): string {
  const opened = join(home, 'opened-urls');
  const script = join(home, 'record-url');
  writeFileSync(script, `#!/bin/sh\nprintf '%s\\n' "$1" >> '${opened}'\n`);
  chmodSync(script, 0o755);
  mkdirSync(join(home, '.local/share/applications'), { recursive: true });
  writeFileSync(
    join(home, '.local/share/applications/recording-browser.desktop'),
    ['[Desktop Entry]', 'Type=Application', 'Name=Recording browser', `Exec=${script} %u`,
      'MimeType=x-scheme-handler/http;x-scheme-handler/https;', 'NoDisplay=true', ''].join('\n'),
  );
  mkdirSync(join(home, '.config'), { recursive: true });
  writeFileSync(
    join(home, '.config/mimeapps.list'),
    '[Default Applications]\nx-scheme-handler/http=recording-browser.desktop\nx-scheme-handler/https=recording-browser.desktop\n',
  );
  return opened;
}

const openedUrls = (file: string) => (existsSync(file) ? readFileSync(file, 'utf8').split('\n').filter(Boolean) : []);

describe.skipIf(!programAvailable())('signing in, in the real program', () => {
  let home: string;
  let opened: string;
  let program: Program;
  const shots = join(buildDir(), 'e2e');
  beforeAll(async () => {
    home = mkdtempSync(join(tmpdir(), 'qv-e2e-signin-'));
    opened = installRecordingBrowser(home);
    // A user who has run this version before: a sign-in then opens a new notebook, not
    // the welcome or release-notes document.
    program = await Program.start({ home, store: { 'last-release-notes': programVersion() } });
    // The stand-in keeps the request pending until the test accepts it.
    program.standins!.services.account.data.acceptAfterMs = Number.POSITIVE_INFINITY;
  }, 300_000);
  afterAll(async () => {
    await program?.stop();
    if (home) await removeHome(home);
  }, 60_000);

  const account = () => program.standins!.services.account;
  const signInRequest = (): DeviceSignIn => {
    const requests = [...((account().data.signIns as Map<string, DeviceSignIn> | undefined)?.values() ?? [])];
    expect(requests).toHaveLength(1);
    return requests[0];
  };
  const polls = () => account().records.filter((r) => r.method === 'POST' && r.path === '/app/auth/request/poll');

  it('starts signed out, with the sign-in window ready to open the browser', async () => {
    const window = await program.switchToLabel('signin', 120_000);
    expect(window.url).toBe('quorvalent://localhost/signin.html');
    await program.driver.waitFor('return document.querySelector("button")?.textContent === "Open browser"', 60_000);
    expect(await program.driver.run('return document.querySelector("button").disabled')).toBe(false);
    expect(await program.driver.run('return document.querySelector("h1").textContent')).toBe('Sign in to Quorvalent');
    // One sign-in request, with the device id the launch stored.
    const starts = account().records.filter((r) => r.path === '/app/auth/request');
    expect(starts).toHaveLength(1);
    const store = JSON.parse(readFileSync(join(program.dataDir, 'store.json'), 'utf8')) as Record<string, unknown>;
    expect(starts[0].headers['x-quorvalent-device']).toBe(store['device-id']);
    expect(starts[0].headers['user-agent']).toBe(`Quorvalent Desktop ${programVersion()}`);
    expect(await storedCredential(program, 'api-key')).toBeNull();
    expect(polls()).toHaveLength(0);
    await screenshotWhenDrawn(program, join(shots, 'signin-window.png'), /^Quorvalent Desktop$/);
  });

  it('opens the confirmation page of its code in the default browser and waits for the answer', async () => {
    await program.driver.click('button');
    const url = await poll(() => openedUrls(opened)[0], 30_000, 'the default browser was never asked to open an address');
    const { confirmationCode } = signInRequest();
    expect(url).toBe(`${loadSettings().webOrigin}/auth-desktop?code=${encodeURIComponent(confirmationCode)}&utm_source=desktop`);
    await program.driver.waitFor('return document.querySelector("button")?.textContent === "Signing in…"', 30_000);
    expect(await program.driver.run('return document.querySelector("p").textContent')).toBe('Please complete sign-in in your browser');
    // The page polls while the request is pending and the program stays signed out.
    await poll(() => polls().length >= 1, 30_000, 'the page never polled the sign-in request');
    expect(await storedCredential(program, 'api-key')).toBeNull();
    expect((await program.windows()).some((w) => w.label?.startsWith('editor-'))).toBe(false);
    expect(openedUrls(opened)).toHaveLength(1);
    await screenshotWhenDrawn(program, join(shots, 'signin-window-waiting.png'), /^Quorvalent Desktop$/);
  });

  it('signs in once the request is accepted: key stored, sign-in window gone, a new notebook open', async () => {
    account().data.acceptAfterMs = 0;
    const key = await poll(() => (account().data.issuedKeys as string[] | undefined)?.[0] ?? '', 60_000, 'the request was never accepted');
    await poll(async () => (await storedCredential(program, 'api-key')) === key, 30_000, 'the key never reached the credential store');
    const notebook = await program.switchToLabel(/^editor-/, 60_000);
    expect(notebook.url).toBe('quorvalent://localhost/app.html');
    await program.waitForLine(new RegExp(`^file_new ${notebook.label}$`));
    await poll(async () => !(await program.windows()).some((w) => w.label === 'signin'), 30_000, 'the sign-in window is still open');
    // The account check runs with the new key and the stand-in accepts it.
    await program.waitForLine(/^authentication: 200$/, 60_000);
    expect(account().records.some((r) => r.path === '/app/user' && r.headers.authorization === `apikey ${key}`)).toBe(true);
    await program.driver.waitFor('return document.querySelectorAll("[data-cell-id]").length >= 1', 60_000);
    await screenshotWhenDrawn(program, join(shots, 'signin-notebook-window.png'), /^Untitled/);
    // The key is in no plain file and in nothing the program printed.
    expect(readFileSync(join(program.dataDir, 'store.json'), 'utf8')).not.toContain(key);
    expect(program.output.filter((line) => line.includes(key))).toEqual([]);
  });
});

// A session with no Secret Service (no keyring daemon, nothing the bus could start): the
// accepted key has nowhere to go, and the sign-in window says so and what to install
// instead of waiting on "Signing in…" for ever.
describe.skipIf(!programAvailable())('signing in without a credential store, in the real program', () => {
  let home: string;
  let opened: string;
  let program: Program;
  const shots = join(buildDir(), 'e2e');
  beforeAll(async () => {
    home = mkdtempSync(join(tmpdir(), 'qv-e2e-signin-nokeyring-'));
    opened = installRecordingBrowser(home);
    program = await Program.start({ home, store: { 'last-release-notes': programVersion() }, secretService: false });
    program.standins!.services.account.data.acceptAfterMs = 0;
  }, 300_000);
  afterAll(async () => {
    await program?.stop();
    if (home) await removeHome(home);
  }, 60_000);

  it('tells the user that no credential store is available and what to install', async () => {
    await program.switchToLabel('signin', 120_000);
    await program.driver.waitFor('return document.querySelector("button")?.textContent === "Open browser"', 60_000);
    await program.driver.click('button');
    await poll(() => openedUrls(opened)[0], 30_000, 'the default browser was never asked to open an address');
    const why = 'Unable to store the account key: no credential store is available (install gnome-keyring or another Secret Service provider)';
    await program.driver.waitFor('return document.querySelector("[role=alert]")?.textContent === arguments[0]', 60_000, why);
    expect(await program.driver.run('return document.querySelector("button").textContent')).toBe('Open browser');
    expect(await program.driver.run('return document.querySelector("button").disabled')).toBe(true);
    // The same one line on standard error; the user stays signed out, the window stays.
    await program.waitForLine(new RegExp(`^${why.replace(/[()]/g, '\\$&')}$`));
    const key = (program.standins!.services.account.data.issuedKeys as string[] | undefined)?.[0];
    expect(key).toBeTruthy();
    expect(program.output.filter((line) => line.includes(key!))).toEqual([]);
    const windows = await program.windows();
    expect(windows.some((w) => w.label === 'signin')).toBe(true);
    expect(windows.some((w) => w.label?.startsWith('editor-'))).toBe(false);
    expect(readFileSync(join(program.dataDir, 'store.json'), 'utf8')).not.toContain(key!);
    await screenshotWhenDrawn(program, join(shots, 'signin-no-credential-store.png'), /^Quorvalent Desktop$/);
  });
});
