// @vitest-environment jsdom
import { describe, expect, it, vi } from 'vitest';
import { isEditableTarget, preventDefault, stopPropagation } from './key-events.ts';

describe('isEditableTarget', () => {
  document.body.innerHTML = `
    <div class="cm-editor" id="editor"><div class="cm-content" id="content"><span id="line">x</span></div></div>
    <textarea id="textarea"></textarea><button id="button"></button><input id="input"><select id="select"></select>
    <a href="#" id="link">link</a><div tabindex="0" id="focusable"></div>
    <svg id="svg"></svg>`;
  it.each([
    ['the editor root', 'editor', true],
    ['a line inside the editor', 'line', true],
    ['the editor content', 'content', true],
    ['a text area', 'textarea', true],
    ['a button', 'button', true],
    ['an input', 'input', true],
    ['a list', 'select', true],
    ['a link', 'link', false],
    ['a focusable div', 'focusable', false],
    ['an svg element', 'svg', false],
  ])('%s: %s', (_name, id, expected) => {
    expect(isEditableTarget(document.getElementById(id))).toBe(expected);
  });

  it('is false for the body, the document, the window and no target', () => {
    expect([document.body, document, window, null].map(isEditableTarget)).toEqual([false, false, false, false]);
  });
});

describe('event helpers', () => {
  it('stop propagation and prevent the default action', () => {
    const outer = vi.fn();
    document.body.addEventListener('keydown', outer);
    const button = document.createElement('button');
    document.body.append(button);
    button.addEventListener('keydown', stopPropagation);
    button.addEventListener('keydown', preventDefault);
    const event = new KeyboardEvent('keydown', { bubbles: true, cancelable: true, key: 'Escape' });
    button.dispatchEvent(event);
    expect(outer).not.toHaveBeenCalled();
    expect(event.defaultPrevented).toBe(true);
  });
});
