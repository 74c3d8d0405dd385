// The sign-in page in Chromium: its shell is a fake in this process whose web requests
// go, as the native proxy's do, to the stand-in account service.
import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import type { Browser, Page } from 'playwright-core';
import { settings } from 'virtual:settings';
import { launchChromium, servePages } from '../../tests/browser.ts';
import { startStandins, type Standins } from '../../tools/standins/standins.ts';
import type { DeviceSignIn } from '../../tools/standins/routes/account.ts';
import { FakeShell } from '../shared/testing/fake-shell.ts';

const tlsDir = mkdtempSync(join(tmpdir(), 'signin-browser-'));

describe('sign-in page in Chromium against the stand-in account service', () => {
  let browser: Browser;
  let pages: Awaited<ReturnType<typeof servePages>>;
  let standins: Standins;
  let shell: FakeShell;
  let opened: string[];

  beforeAll(async () => {
    [browser, pages, standins] = await Promise.all([
      launchChromium(),
      servePages(),
      startStandins({ ports: 'free', tlsDir, only: ['account'] }),
    ]);
  });
  afterAll(async () => {
    await browser?.close();
    await pages?.close();
    await standins?.close();
    rmSync(tlsDir, { recursive: true, force: true });
  });

  beforeEach(() => {
    standins.reset();
    shell = new FakeShell();
    shell.stores.set('store.json', new Map([['device-id', '5f0c1a9e-1d2b-4c3d-9e8f-0a1b2c3d4e5f']]));
    shell.commands.signin = () => null;
    shell.http = async (request) => {
      const url = new URL(request.url);
      // The native service's scope: the account origin only, by exact origin.
      if (url.origin !== settings.accountApiOrigin) throw `url not allowed on the configured scope: ${request.url}`;
      const answer = await fetch(`${standins.services.account.origin}${url.pathname}${url.search}`, {
        method: request.method,
        headers: request.headers,
        body: request.body ?? undefined,
        signal: request.signal,
        redirect: 'manual',
      });
      return { status: answer.status, statusText: answer.statusText, headers: [...answer.headers], body: await answer.text() };
    };
    opened = [];
  });

  async function open(): Promise<Page & { pageErrors: Error[] }> {
    const context = await browser.newContext();
    // The default browser: record what the page opens, load nothing.
    await context.route(`${settings.webOrigin}/**`, (route) => {
      opened.push(route.request().url());
      return route.fulfill({ contentType: 'text/html', body: '<p>confirmation page</p>' });
    });
    const page = Object.assign(await context.newPage(), { pageErrors: [] as Error[] });
    page.on('pageerror', (error) => page.pageErrors.push(error));
    await page.exposeFunction('quorvalentShell', async (cmd: string, args: Record<string, unknown>) => {
      try {
        return { ok: await shell.transport(cmd, args) };
      } catch (error) {
        return { error: String(error) };
      }
    });
    await page.goto(pages.url('signin/testing/pages/signin-with-shell.html'));
    return page;
  }

  it('signs in: start, browser page, pending, accepted, the key handed to signin', async () => {
    standins.services.account.data.acceptAfterMs = 0;
    standins.services.account.rules.push({ method: 'POST', path: '/app/auth/request/poll', body: { status: 'pending' }, times: 1 });
    const page = await open();
    const button = page.locator('button');
    await page.getByRole('button', { name: 'Open browser' }).waitFor();

    const popup = page.context().waitForEvent('page');
    await button.click();
    await (await popup).waitForLoadState();
    await page.bringToFront();
    await page.getByRole('button', { name: 'Signing in…' }).waitFor();
    await expect.poll(() => shell.callsOf('signin').length, { timeout: 15_000 }).toBe(1);

    const records = standins.services.account.records;
    expect(records.map((r) => r.path)).toEqual(['/app/auth/request', '/app/auth/request/poll', '/app/auth/request/poll']);
    expect(records[0].body).toBe('{"scopes":["desktop:default"],"deviceDescription":"Quorvalent Desktop"}');
    for (const record of records) {
      expect(record.method).toBe('POST');
      expect(record.headers).toMatchObject({
        accept: 'application/json',
        'user-agent': 'Quorvalent Desktop 1.6.0',
        'x-quorvalent-api-version': '2025-01-27',
        'x-quorvalent-device': '5f0c1a9e-1d2b-4c3d-9e8f-0a1b2c3d4e5f',
        'content-type': 'application/json',
      });
    }
    const issued = standins.services.account.data.issuedKeys as string[];
    expect(shell.callsOf('signin').map((c) => c.args)).toEqual([{ key: issued[0] }]);
    const [signIn] = (standins.services.account.data.signIns as Map<string, DeviceSignIn>).values();
    expect(opened).toEqual([`${settings.webOrigin}/auth-desktop?code=${signIn.confirmationCode}&utm_source=desktop`]);
    expect(page.pageErrors).toEqual([]);
    await page.context().close();
  });

  it('a failed start stays on "Loading…" and reaches the console as an unhandled error', async () => {
    standins.services.account.rules.push({ method: 'POST', path: '/app/auth/request', status: 500, body: 'down' });
    const page = await open();
    await expect.poll(() => page.pageErrors.map((e) => e.message), { timeout: 20_000 }).toEqual(['Internal Server Error']);
    expect(await page.locator('button').textContent()).toBe('Loading…');
    expect(await page.locator('button').isDisabled()).toBe(true);
    expect(standins.services.account.records).toHaveLength(1);
    await page.context().close();
  });

  it('is styled by the shared style sheet', async () => {
    shell.http = () => new Promise(() => {}); // stays on "Loading…", with its spinner
    const page = await open();
    await page.waitForSelector('button svg');
    const styles = await page.evaluate(() => {
      const css = (el: Element, name: string) => getComputedStyle(el).getPropertyValue(name);
      const button = document.querySelector('button')!;
      const spinner = button.querySelector('svg')!;
      // The assistant's turning colour: a quarter through, a registered angle is interpolated.
      const probe = document.body.appendChild(document.createElement('div'));
      probe.style.animation = 'animate-ai 3s linear infinite paused -0.75s';
      return {
        font: css(document.querySelector('main')!, 'font-family'),
        buttonWidth: button.getBoundingClientRect().width,
        buttonColour: css(button, 'background-color'),
        spinner: [css(spinner, 'animation-name'), css(spinner, 'animation-duration'), css(spinner, 'width')],
        angle: css(probe, '--animated-angle'),
        foreground: css(document.documentElement, 'color'),
        faint: css(document.documentElement, '--theme-foreground-faintest').replace(/\s+/g, ' '),
        fontsLoaded: [...document.fonts].filter((f) => f.family.replace(/"/g, '') === 'Inter').length,
      };
    });
    expect(styles).toMatchObject({
      buttonWidth: 216,
      buttonColour: 'oklch(0.551 0.027 264.364)',
      spinner: ['spin', '1s', '20px'],
      angle: '90deg',
      foreground: 'rgb(27, 30, 35)',
    });
    expect(styles.font).toMatch(/^Inter, /);
    expect(styles.faint).toMatch(/color-mix\(in srgb, (var\(--theme-foreground\)|#1b1e23) 14%/);
    expect(styles.fontsLoaded).toBe(28);
    await page.context().close();
  });
});
