import { describe, expect, it } from 'vitest';
import { checkSettings, cppHeader, loadSettings } from './settings.ts';
import { settings } from 'virtual:settings';

const local = loadSettings();

describe('settings', () => {
  it('the local profile passes the checks and reaches the TypeScript module unchanged', () => {
    for (const [key, value] of Object.entries(local)) expect(settings[key as keyof typeof settings]).toBe(value);
    expect(settings.releaseBuild).toBe(false);
  });

  it.each([
    ['accountApiOrigin', 'http://example.com', false, 'plain http only to a loopback host'],
    ['accountApiOrigin', 'http://127.0.0.1:1/', false, 'expected an origin'],
    ['accountApiOrigin', 'http://127.0.0.1:1/app', false, 'expected an origin'],
    ['accountApiOrigin', 'http://127.0.0.1:1', true, 'a release build needs https'],
    ['updateFeedUrl', 'http://127.0.0.1:1/latest.json', false, 'https address'],
    ['updateFeedUrl', 'https://127.0.0.1:1/feed.json', false, 'https address'],
    ['updatePublicKey', 'abc', false, 'minisign'],
    ['applicationIdentifier', 'desktop', false, 'reverse-domain'],
  ])('refuses %s = %s (release %s)', (key, value, release, message) => {
    expect(() => checkSettings({ ...local, [key]: value }, release)).toThrow(message);
  });

  it('a release build takes https addresses on any host', () => {
    const release = Object.fromEntries(
      Object.entries(local).map(([k, v]) => [k, v.replace(/^http:\/\/127\.0\.0\.1:\d+/, 'https://example.org')]),
    );
    expect(() => checkSettings(release, true)).not.toThrow();
  });

  it('the C++ header escapes every value', () => {
    const header = cppHeader({ ...local, authors: 'A "quoted" \\ name' }, false);
    expect(header).toContain('inline constexpr std::string_view authors = "A \\"quoted\\" \\\\ name";');
    expect(header).toContain('inline constexpr bool releaseBuild = false;');
  });
});
