// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from 'vitest';
import { openLink } from './open-link.ts';

describe('openLink', () => {
  afterEach(() => vi.restoreAllMocks());

  function clicks() {
    const seen: { target: string; rel: string; href: string; inBody: boolean }[] = [];
    vi.spyOn(HTMLAnchorElement.prototype, 'click').mockImplementation(function (this: HTMLAnchorElement) {
      seen.push({ target: this.target, rel: this.rel, href: this.getAttribute('href')!, inBody: this.parentNode === document.body });
    });
    return seen;
  }

  it.each([
    'https://example.test/auth-desktop?code=A%26B&utm_source=desktop',
    'http://127.0.0.1:17342/login?screen=signup&utm_source=desktop',
    'mailto:someone@example.test',
    'tel:+15550100',
  ])('clicks a _blank link to %s and leaves no link behind', (address) => {
    const seen = clicks();
    openLink(address);
    expect(seen).toEqual([{ target: '_blank', rel: 'noreferrer noopener', href: address, inBody: true }]);
    expect(document.querySelectorAll('a')).toHaveLength(0);
  });

  it.each(['javascript:alert(1)', 'file:///etc/passwd', 'data:text/html,<b>x</b>', 'quorvalent://localhost/app.html', '/relative', ''])(
    'ignores %j',
    (address) => {
      const seen = clicks();
      openLink(address);
      expect(seen).toEqual([]);
      expect(document.querySelectorAll('a')).toHaveLength(0);
    },
  );

  it('removes the link even when the click throws', () => {
    vi.spyOn(HTMLAnchorElement.prototype, 'click').mockImplementation(() => {
      throw new Error('boom');
    });
    expect(() => openLink('https://example.test/')).toThrow('boom');
    expect(document.querySelectorAll('a')).toHaveLength(0);
  });
});
