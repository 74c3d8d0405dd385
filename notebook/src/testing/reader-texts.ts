// Document texts for comparing the notebook reader of pages (the browser's parser) with
// the one outside a browser (parse5): files of our writer and of others, and markup where
// HTML parsing has rules of its own.
import { serializeNotebook } from '../file-format.ts';
import { normalizeNotebook } from '../notebook.ts';

const script = (attributes: string, body: string) => `<script ${attributes}>${body}</script>`;

/** A notebook deeper than browsers nest elements: read as other HTML by both parsers, whose cells differ. */
export const tooDeepText = `${'<div>'.repeat(2000)}<notebook theme="deep"><title>deep</title><script id="1">deep</script></notebook>${'</div>'.repeat(2000)}`;

/** Named texts; each is read by both parsers and must give the same notebook. */
export function readerTexts(): [name: string, text: string][] {
  const written = serializeNotebook(normalizeNotebook({
    title: 'A & B <c> \u00a0',
    theme: 'midnight',
    readOnly: true,
    cells: [
      { id: 3, mode: 'js', value: 'const a = "</script>" + "<!--" + "<script>"', pinned: true },
      { id: 7, mode: 'md', value: '# Title\r\n\r\n<\\/script> stays\n\ttab', hidden: true },
      { id: 9, mode: 'sql', value: 'select 1', database: 'a"b', output: 'rows' },
      { id: 11, mode: 'python', value: 'print("é中\ud83d\ude00")', format: 'json' },
      { id: 12, mode: 'ts', value: '' },
    ],
  }));
  return [
    ['a file of our writer', written],
    ['the same with CRLF line breaks', written.replace(/\n/g, '\r\n')],
    ['an empty text', ''],
    ['random markup without a notebook', '<p>text<b>bold</p><script>x</script>'],
    ['upper-case names and repeated attributes', `<NOTEBOOK THEME="x" theme="y"><TITLE>T</TITLE>${script('ID="4" id="5" TYPE="text/markdown"', 'a')}</NOTEBOOK>`],
    ['a notebook in a table (foster parenting)', `<table><notebook><title>t</title>${script('id="1"', 'in table')}<tr><td>${script('id="2"', 'in cell')}</td></tr></notebook></table>`],
    ['scripts and titles in foreign content', `<notebook><svg><title>svg title</title>${script('id="1" xlink:href="x" type="text/markdown"', '<![CDATA[a < b]]>')}</svg><math><mi>${script('id="2"', 'm')}</mi></math></notebook>`],
    ['templates hide what they hold', `<template><notebook><title>hidden</title>${script('id="1"', 'hidden')}</notebook></template><notebook>${script('id="2"', 'shown')}</notebook>`],
    ['noscript with scripting off', `<head><noscript><notebook theme="n"><title>ns</title>${script('id="1"', 'in noscript')}</notebook></noscript></head>`],
    ['two notebooks and a script between', `<notebook theme="a">${script('id="1"', 'one')}</notebook>${script('id="2"', 'outside')}<notebook theme="b">${script('id="1"', 'two')}</notebook>`],
    ['a title with markup and comments', '<notebook><title>a<!-- c -->b<b>c</b>&amp;&lt;&nbsp;&#x1F600;&bogus;</title></notebook>'],
    ['a script of another writer with "<!--"', `<notebook>${script('id="1"', '\n    <!-- <script> a </script> b\n    <\\/script>\n  ')}</notebook>`],
    ['NULs and a byte-order mark', `\ufeff<notebook>\0${script('id="1"', 'a\0b')}<title>\0t</title></notebook>`],
    ['an unclosed script', '<notebook><script id="1">never closed'],
    ['plaintext swallows the rest', `<notebook><plaintext>${script('id="1"', 'x')}</notebook>`],
    ['cells deep inside the notebook', `<notebook>${'<div>'.repeat(2000)}${script('id="1"', 'deep')}${'</div>'.repeat(2000)}${script('id="2"', 'after')}</notebook>`],
    // At depth 499 (html, body and 496 divs above it), the deepest a notebook is read at.
    ['a notebook as deep as one is read', `${'<div>'.repeat(496)}<notebook theme="deep"><title>deep</title>${'<p>'.repeat(8)}${script('id="1"', 'deep')}</notebook>`],
  ];
}
