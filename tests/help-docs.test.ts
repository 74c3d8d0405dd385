// The help documents that ship in resources/docs open as ordinary notebooks: each must
// read back to a notebook with cells, be read-only (so editing one never autosaves into
// the installed file), and be in the exact form our writer produces.
import { readFileSync } from 'node:fs';
import { describe, expect, it } from 'vitest';
import { deserializeNotebook, serializeNotebook } from '@quorvalent/notebook';

const docs = ['welcome.html', 'release-notes.html', 'keyboard-shortcuts.html'];

describe('help documents', () => {
  it.each(docs)('%s is a read-only notebook in the writer\'s form', (name) => {
    const text = readFileSync(new URL(`../resources/docs/${name}`, import.meta.url), 'utf8');
    const notebook = deserializeNotebook(text);
    expect(notebook.readOnly).toBe(true);
    expect(notebook.title).not.toBe('Untitled');
    expect(notebook.cells.length).toBeGreaterThan(0);
    expect(notebook.cells.every((cell) => cell.value.trim() !== '')).toBe(true);
    expect(serializeNotebook(notebook)).toBe(text);
  });

  // A read-only document cannot be changed: none of its paragraphs may ask the reader to
  // change one of its own cells.
  it.each(docs)('%s asks nothing of its own cells that a read-only document cannot do', (name) => {
    const notebook = deserializeNotebook(readFileSync(new URL(`../resources/docs/${name}`, import.meta.url), 'utf8'));
    const paragraphs = notebook.cells.filter((cell) => cell.mode === 'md').flatMap((cell) => cell.value.split(/\n\s*\n/));
    const ownCell = /\b(the|this) cells? (below|above)\b|\bthis cell\b|\bclick it\b/i;
    const change = /\b(change|edit|modify|type|rewrite)\b/i;
    expect(paragraphs.filter((paragraph) => ownCell.test(paragraph) && change.test(paragraph))).toEqual([]);
  });
});
