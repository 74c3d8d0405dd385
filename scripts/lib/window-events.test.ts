import { describe, expect, it } from 'vitest';
import { checkWindowEvents, cppHeader, loadWindowEvents } from './window-events.ts';
import { editorLabelPrefix, windowEvents } from 'virtual:window-events';

const source = loadWindowEvents();

describe('window events', () => {
  it('the page module and the C++ header carry the same names in the same order', () => {
    const names = Object.keys(source.windowEvents);
    expect(windowEvents).toEqual(names);
    expect(editorLabelPrefix).toBe(source.editorLabelPrefix);
    const header = cppHeader(source);
    const listed = [...header.matchAll(/^ {4}"([^"]*)",$/gm)].map((match) => match[1]);
    expect(listed).toEqual(names);
    expect(header).toContain(`std::array<std::string_view, ${names.length}> kNames`);
    expect(header).toContain(`kEditorLabelPrefix = "${source.editorLabelPrefix}"`);
  });

  it.each([
    [{ 'window:close-requested': '' }, 'expected lower-case letters'],
    [{ '': '' }, 'expected lower-case letters'],
    [{ 'Save': '' }, 'expected lower-case letters'],
    [{}, 'at least one event'],
  ])('refuses the list %j', (windowEvents, message) => {
    expect(() => checkWindowEvents({ editorLabelPrefix: 'editor-', windowEvents })).toThrow(message);
  });
});
