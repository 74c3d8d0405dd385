// @vitest-environment jsdom
import { afterEach, describe, expect, it } from 'vitest';
import { Spinner } from './spinner.tsx';
import { render } from './testing/render.tsx';

describe('Spinner', () => {
  let unmount = async () => {};
  afterEach(() => unmount());

  async function svg(props: Parameters<typeof Spinner>[0] = {}) {
    const rendered = await render(<Spinner {...props} />);
    unmount = rendered.unmount;
    return rendered.container.querySelector('svg')!;
  }

  it('draws the ring and the 135° arc with its exact attributes', async () => {
    const icon = await svg();
    const attributes = (el: Element) => Object.fromEntries(Array.from(el.attributes, (a) => [a.name, a.value]));
    expect(attributes(icon)).toEqual({
      xmlns: 'http://www.w3.org/2000/svg',
      width: '16',
      height: '16',
      viewBox: '0 0 24 24',
      fill: 'none',
      stroke: 'currentColor',
      'stroke-width': '4',
    });
    expect(Array.from(icon.children, (c) => c.tagName)).toEqual(['circle', 'path']);
    expect(attributes(icon.children[0])).toEqual({ cx: '12', cy: '12', r: '10', 'stroke-opacity': '0.25' });
    expect(attributes(icon.children[1])).toEqual({
      d: 'M12 2A10 10 0 0 1 19.0710678 19.0710678',
      'stroke-opacity': '0.75',
      'stroke-linecap': 'round',
    });
  });

  it('passes props on, while its own attributes win', async () => {
    const icon = await svg({ className: 'size-5 animate-spin', 'aria-hidden': true, viewBox: '0 0 1 1', strokeWidth: 1 });
    expect(icon.getAttribute('class')).toBe('size-5 animate-spin');
    expect(icon.getAttribute('aria-hidden')).toBe('true');
    expect(icon.getAttribute('viewBox')).toBe('0 0 24 24');
    expect(icon.getAttribute('stroke-width')).toBe('4');
  });

});
