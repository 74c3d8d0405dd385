// @vitest-environment jsdom
import { describe, expect, it } from 'vitest';
import { renderToStaticMarkup } from 'react-dom/server';
import * as icons from './icons.tsx';
import { iconButtonBaseClass, iconButtonClass } from './icon-button.ts';

const all = Object.entries(icons).filter(([, value]) => typeof value === 'function') as [string, (p: icons.IconProps) => React.ReactElement][];

function render(Icon: (p: icons.IconProps) => React.ReactElement, props: icons.IconProps): SVGSVGElement {
  const holder = document.createElement('div');
  holder.innerHTML = renderToStaticMarkup(<Icon {...props} />);
  return holder.firstElementChild as SVGSVGElement;
}

describe('icons', () => {
  it('exports the eleven icons', () => {
    expect(all.map(([name]) => name).sort()).toEqual([
      'ArrowDownIcon', 'ArrowUpIcon', 'CheckIcon', 'CloseIcon', 'DeleteIcon', 'DuplicateIcon',
      'ExportIcon', 'PinIcon', 'PlusIcon', 'RunIcon', 'SparkleIcon',
    ]);
  });

  it.each(all)('%s is 16 × 16 in the current colour, takes the caller’s classes and keeps its drawing', (_name, Icon) => {
    const svg = render(Icon, { className: 'size-4 text-red-500', width: 99, fill: 'red', stroke: 'red', 'aria-label': 'x' });
    expect(svg.tagName).toBe('svg');
    expect(svg.getAttribute('class')).toBe('size-4 text-red-500');
    expect(svg.getAttribute('aria-label')).toBe('x');
    expect([svg.getAttribute('width'), svg.getAttribute('height')]).toEqual(['16', '16']);
    // Every icon sets its own fill: "none" for outlines (stroked in currentColor), else currentColor.
    const fill = svg.getAttribute('fill');
    expect(fill === 'none' ? svg.getAttribute('stroke') : fill).toBe('currentColor');
    expect(svg.querySelector('path')?.getAttribute('d')).toBeTruthy();
  });

  it.each([
    ['ArrowDownIcon', 'M12 9L8 13L4 9M8 12v-10', 'stroke', { 'stroke-linejoin': 'round' }],
    ['ArrowUpIcon', 'M4 7L8 3L12 7M8 4v10', 'stroke', { 'stroke-linejoin': 'round' }],
    ['CheckIcon', 'M4.59998 8.5L7.09998 10.6429L11.6 6', 'stroke', { 'stroke-linecap': 'square' }],
    ['CloseIcon', 'M4 4L8 8M12 12L8 8M8 8L12 4M8 8L4 12', 'stroke', {}],
    ['PlusIcon', undefined, 'fill', {}],
    ['DeleteIcon', undefined, 'fill', {}],
  ])('%s: path and style', (name, d, style, attributes) => {
    const svg = render(icons[name as keyof typeof icons] as never, {});
    if (d) expect(svg.querySelector('path')!.getAttribute('d')).toBe(d);
    if (style === 'stroke') {
      expect([svg.getAttribute('fill'), svg.getAttribute('stroke-width')]).toEqual(['none', '2']);
    } else {
      expect(svg.getAttribute('fill')).toBe('currentColor');
    }
    for (const [attribute, value] of Object.entries(attributes)) expect(svg.getAttribute(attribute)).toBe(value);
  });

  it('fills the bin by the even-odd rule and draws the sparkle on its own grid', () => {
    expect(render(icons.DeleteIcon, {}).querySelector('path')!.getAttribute('fill-rule')).toBe('evenodd');
    const sparkle = render(icons.SparkleIcon, {});
    expect([sparkle.getAttribute('viewBox'), sparkle.getAttribute('stroke-width')]).toEqual(['0 0 22 22', '2.2']);
  });
});

describe('icon button classes', () => {
  it('adds the enabled hover and press colours to the base list', () => {
    expect(iconButtonBaseClass).toBe('w-8 h-8 rounded flex items-center justify-center disabled:opacity-30');
    expect(iconButtonClass).toBe(`${iconButtonBaseClass} enabled:hover:bg-gray-100 enabled:active:bg-gray-300`);
  });
});
