// @vitest-environment jsdom
// The notebook keys as the page body receives them (this platform is not a Mac: Mod is Ctrl).
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import type { NotebookAction } from '../state/notebook-action.ts';
import { notebookKeyListener } from './notebook-keys.ts';

type Flags = { shift?: boolean; alt?: boolean; ctrl?: boolean; meta?: boolean };

let actions: NotebookAction[];
let flashes: number;
let listener: (event: KeyboardEvent) => void;
const dispatch = (action: NotebookAction) => void actions.push(action);

beforeEach(() => {
  actions = [];
  flashes = 0;
  listener = notebookKeyListener(dispatch, () => flashes++);
  window.addEventListener('keydown', listener);
});
afterEach(() => {
  window.removeEventListener('keydown', listener);
  document.body.replaceChildren();
});

function press(key: string, flags: Flags = {}, target: Element = document.body) {
  const event = new KeyboardEvent('keydown', {
    key, shiftKey: flags.shift, altKey: flags.alt, ctrlKey: flags.ctrl, metaKey: flags.meta, bubbles: true, cancelable: true,
  });
  let propagated = true;
  const stop = event.stopPropagation.bind(event);
  event.stopPropagation = () => {
    propagated = false;
    stop();
  };
  target.dispatchEvent(event);
  return { prevented: event.defaultPrevented, propagated };
}

// Actions without the `states` snapshot, whose content depends on open editors.
const plain = () => actions.map(({ states: _, ...rest }: NotebookAction & { states?: unknown }) => rest);

describe('notebook keys on the page body', () => {
  it.each<[string, Flags, object | null]>([
    ['Tab', { alt: true }, { type: 'focusFirst' }],
    ['Tab', { alt: true, shift: true }, { type: 'focusLast' }],
    ['Enter', { alt: true }, { type: 'insertAfterFocus', mode: 'md' }],
    ['Enter', { alt: true, shift: true }, { type: 'insertBeforeFocus', mode: 'md' }],
    ['Enter', { ctrl: true }, { type: 'insertAfterFocus', mode: 'ts' }],
    ['Enter', { ctrl: true, shift: true }, { type: 'insertBeforeFocus', mode: 'ts' }],
    ['o', {}, { type: 'insertAfterFocus', mode: 'ts' }],
    ['O', { shift: true }, { type: 'insertBeforeFocus', mode: 'ts' }],
    ['J', { ctrl: true, shift: true }, { type: 'focusUndo' }],
    ['Enter', { shift: true }, { type: 'selectionRun' }],
    ['Enter', {}, { type: 'focusSelection' }],
    ['Escape', {}, { type: 'selectNone' }],
    ['A', { shift: true }, { type: 'selectAll' }],
    ['a', {}, null],
    ['j', {}, { type: 'selectionFocusDown', select: false }],
    ['J', { shift: true }, { type: 'selectionFocusDown', select: true }],
    ['ArrowDown', { shift: true }, { type: 'selectionFocusDown', select: true }],
    ['ArrowDown', {}, null],
    ['k', {}, { type: 'selectionFocusUp', select: false }],
    ['ArrowUp', { shift: true }, { type: 'selectionFocusUp', select: true }],
    ['ArrowUp', {}, null],
    ['ArrowDown', { alt: true, shift: true }, { type: 'selectionDuplicateDown' }],
    ['ArrowUp', { alt: true, shift: true }, { type: 'selectionDuplicateUp' }],
    ['x', {}, { type: 'selectionFocusSelect' }],
    ['.', {}, { type: 'selectionPin' }],
    [',', {}, { type: 'selectionHide' }],
    ['d', {}, { type: 'selectionRemove' }],
    ['Backspace', { alt: true }, { type: 'selectionRemove' }],
    ['ArrowDown', { alt: true }, { type: 'selectionMoveDown' }],
    ['ArrowUp', { alt: true }, { type: 'selectionMoveUp' }],
    [' ', {}, { type: 'aiToggle' }],
    [' ', { shift: true }, { type: 'aiToggle' }],
    [' ', { ctrl: true }, null],
    [' ', { meta: true }, null],
    [' ', { alt: true }, null],
    ['e', {}, null],
    ['q', {}, null],
  ])('%s %o gives %o', (key, flags, expected) => {
    const outcome = press(key, flags);
    expect(plain()).toEqual(expected ? [expected] : []);
    // Handled keys go no further; the rest fall through untouched.
    expect(outcome).toEqual({ prevented: expected !== null, propagated: expected === null });
  });

  it('hands the run and duplicate actions the open editors’ states', () => {
    press('Enter', { shift: true });
    press('ArrowDown', { alt: true, shift: true });
    expect(actions.map((action) => 'states' in action && action.states instanceof Map)).toEqual([true, true]);
  });

  it('flashes the Run button for Shift-Enter only', () => {
    press('Enter', { shift: true });
    press('Enter');
    press('x');
    expect(flashes).toBe(1);
  });

  it.each([
    ['a code editor', () => Object.assign(document.createElement('div'), { className: 'cm-editor' }).appendChild(document.createElement('div'))],
    ['a button', () => document.createElement('button')],
    ['an input', () => document.createElement('input')],
    ['a select', () => document.createElement('select')],
    ['a text area', () => document.createElement('textarea')],
  ])('leaves keys aimed at %s alone', (_, make) => {
    const target = make();
    document.body.append(target.closest('.cm-editor') ?? target);
    for (const [key, flags] of [[' ', {}], ['d', {}], ['Enter', { shift: true }]] as const) {
      expect(press(key, flags, target)).toEqual({ prevented: false, propagated: true });
    }
    expect(actions).toEqual([]);
    expect(flashes).toBe(0);
  });

  it('acts on keys aimed at links and other elements', () => {
    const link = document.body.appendChild(document.createElement('a'));
    link.href = '#';
    expect(press('d', {}, link).prevented).toBe(true);
    expect(plain()).toEqual([{ type: 'selectionRemove' }]);
  });
});
