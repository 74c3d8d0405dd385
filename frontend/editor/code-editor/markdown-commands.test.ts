import { describe, expect, it } from 'vitest';
import { Text } from '@codemirror/state';
import { runCommand } from '../testing/cell-editor.ts';
import {
  clearBlockMarkup, indentMarkdown, outdentMarkdown, setHeading, toggleBulletList, toggleInlineMarkup, toggleLink,
  toggleOrderedList, widenOverMarkers,
} from './markdown-commands.ts';

const bold = toggleInlineMarkup('**');

describe('toggleInlineMarkup', () => {
  it.each([
    ['bold on a word', bold, 'a «word» b', 'a **«word»** b'],
    ['bold off a word inside markers', bold, 'a **«word»** b', 'a «word» b'],
    ['bold off a selection holding its markers', bold, 'a «**word**» b', 'a «word» b'],
    ['bold off when the selection takes the closing marker', bold, 'a **«word**» b', 'a «word» b'],
    ['bold off when the selection takes the opening marker', bold, 'a «**word»** b', 'a «word» b'],
    ['an empty cursor gets both markers', bold, 'a |b', 'a **|**b'],
    ['an empty cursor between markers loses them', bold, 'a **|**b', 'a |b'],
    ['inner markers go and the whole is wrapped', bold, '«a**b»', '**«ab»**'],
    ['only a marker before: no widening', bold, '**«ab» c', '****«ab»** c'],
    ['italic on several ranges', toggleInlineMarkup('_'), '«a» and «b»', '_«a»_ and _«b»_'],
    ['strike on a backward range', toggleInlineMarkup('~~'), 'x »y« z', 'x ~~«y»~~ z'],
    ['code inside code', toggleInlineMarkup('`'), '`«a»`', '«a»'],
  ])('%s', (_name, command, before, after) => {
    expect(runCommand(command, before, { mode: 'md' })).toMatchObject({ handled: true, after });
  });
});

describe('widenOverMarkers', () => {
  const doc = (text: string) => Text.of([text]);
  it.each([
    // text, range, widened
    ['**ab**', [2, 4], [0, 6]],
    ['**ab**', [0, 4], [0, 6]],
    ['**ab**', [2, 6], [0, 6]],
    ['**ab**', [0, 6], [0, 6]],
    ['**ab', [2, 4], [2, 4]],
    ['ab**', [0, 2], [0, 2]],
    ['****', [2, 2], [0, 4]],
    ['*a*', [1, 2], [1, 2]],
  ])('%j %j gives %j', (text, [from, to], [wideFrom, wideTo]) => {
    expect(widenOverMarkers(doc(text), { from, to }, '**')).toEqual({ from: wideFrom, to: wideTo });
  });
});

describe('toggleLink', () => {
  it.each([
    ['wraps a text as a link to itself, selecting the target', 'see «x.org» now', 'see [x.org](«x.org») now'],
    ['unwraps a selected link to its text', 'see «[text](http://a)» now', 'see «text» now'],
    ['an empty cursor gives an empty link', 'a|b', 'a[|]()b'],
    ['two links in one selection are wrapped, not unwrapped', '«[a](b) [c](d)»', '[[a](b) [c](d)](«[a](b) [c](d)»)'],
    ['a link text with brackets unwraps', '«[a [b] c](u)»', '«a [b] c»'],
  ])('%s', (_name, before, after) => {
    expect(runCommand(toggleLink, before, { mode: 'md' })).toMatchObject({ handled: true, after });
  });
});

describe('line commands', () => {
  it.each([
    ['setHeading 2 keeps the quotes and replaces the heading', setHeading(2), '> > # Ti|tle', '> > ## Ti|tle'],
    ['setHeading 1 on a plain line', setHeading(1), 'ti|tle', '# ti|tle'],
    ['setHeading 3 in place of a bullet', setHeading(3), '- it|em', '### it|em'],
    ['setHeading 6 in place of a number', setHeading(6), '12. it|em', '###### it|em'],
    ['clearBlockMarkup removes a heading marker', clearBlockMarkup, '> ## ti|tle', '> ti|tle'],
    ['clearBlockMarkup removes the quote of a line without a marker', clearBlockMarkup, '> > quo|te', 'quo|te'],
    ['clearBlockMarkup leaves a plain line', clearBlockMarkup, 'pl|ain', 'pl|ain'],
    ['toggleBulletList removes an indented bullet, keeping the indent', toggleBulletList, '  - it|em', '  it|em'],
    ['toggleBulletList turns a number into a bullet', toggleBulletList, '> 3. it|em', '> - it|em'],
    ['toggleBulletList adds a bullet', toggleBulletList, '|item', '- |item'],
    ['toggleOrderedList numbers three plain lines', toggleOrderedList, '«a\nb\nc»', '1. «a\n2. b\n3. c»'],
    ['toggleOrderedList removes numbers and numbers the rest', toggleOrderedList, '«1. a\nb\n- c\n7. d\ne»', '«a\n1. b\n2. c\nd\n3. e»'],
    ['a range ending at a line start leaves that line', toggleBulletList, '«a\n»b', '- «a\n»b'],
    ['a line touched by two ranges changes once', toggleOrderedList, '«a» «b»\nc', '1. «a» «b»\nc'],
    ['the counter continues across ranges', toggleOrderedList, 'a|\nx\nb|', '1. a|\nx\n2. b|'],
    ['indentMarkdown indents list lines and quotes others', indentMarkdown, '«- a\n  1. b\nc»', '    «- a\n      1. b\n> c»'],
    ['indentMarkdown quotes a line', indentMarkdown, '|a', '> |a'],
    ['outdentMarkdown removes a quote', outdentMarkdown, '> a|', 'a|'],
    ['outdentMarkdown removes up to four spaces', outdentMarkdown, '«      a\n   b\n c\nd»', '«  a\nb\nc\nd»'],
    ['outdentMarkdown removes a bare quote marker', outdentMarkdown, '>|a', '|a'],
  ])('%s', (_name, command, before, after) => {
    expect(runCommand(command, before, { mode: 'md' })).toMatchObject({ handled: true, after });
  });

  it('are handled even when no line changes', () => {
    expect(runCommand(outdentMarkdown, 'a|b')).toMatchObject({ handled: true, after: 'a|b' });
  });
});
