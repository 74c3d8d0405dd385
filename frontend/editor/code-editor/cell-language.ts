// What follows a cell's mode in its code editor: the language (highlighting, completion,
// indentation), spell checking and the placeholder. Both compartments change only when
// the editor is told a mode (`setCellMode`), or, for the placeholder, its editability.
import { Compartment, EditorState, type Extension, type Transaction } from '@codemirror/state';
import { EditorView, placeholder } from '@codemirror/view';
import { javascript } from '@codemirror/lang-javascript';
import { html } from '@codemirror/lang-html';
import { python } from '@codemirror/lang-python';
import { SQLDialect } from '@codemirror/lang-sql';
import { getCellMode, lastEffectValue, setCellMode } from './cell-context.ts';
import { keyLabels, type KeyLabels } from '../keys/key-labels.ts';
import { markdownSupport } from './markdown-support.ts';
import { getModeName } from '../state/notebook-state.ts';

/** The compartment of the cell's language and spell checking. */
export const cellLanguage = new Compartment();

/** The compartment of the cell's placeholder text. */
export const cellPlaceholder = new Compartment();

const spellcheckOn = EditorView.contentAttributes.of({ spellcheck: 'true' });
const spellcheckOff = EditorView.contentAttributes.of({ spellcheck: 'false' });

/** Before any mode is known: no language, spell checking on. */
export const initialCellLanguage: Extension = spellcheckOn;

// Built once and shared by every cell of the mode.
const javascriptSupport = javascript();
const typescriptSupport = javascript({ typescript: true });
const languages: ReadonlyMap<string, Extension> = new Map<string, Extension>([
  ['md', [markdownSupport, spellcheckOn]],
  ['html', [html(), spellcheckOn]],
  // Highlighting, comments and brackets of generic SQL; no completion.
  ['sql', [SQLDialect.define({}).language, spellcheckOff]],
  ['python', [python(), spellcheckOff]],
  ['ts', [typescriptSupport, spellcheckOff]],
  ['js', [javascriptSupport, spellcheckOff]],
  ['qvjs', [javascriptSupport, spellcheckOff]],
  ['node', [javascriptSupport, spellcheckOff]],
]);

/** The language and spell checking of a mode; modes without a language get neither. */
export function cellLanguageFor(mode: string): Extension {
  return languages.get(mode) ?? spellcheckOff;
}

/** The placeholder of an editable editor of the mode, e.g. "Write Markdown, then Shift-Enter to run. Esc, Space to ask AI." */
export function cellPlaceholderText(mode: string, labels: KeyLabels = keyLabels): string {
  const name = (chord: string) => labels.formatKeys(chord, labels.keyNameLabel);
  const leave = name('Esc');
  return `Write ${getModeName(mode)}, then ${name('Shift-Enter')} to run. ${leave.charAt(0).toUpperCase()}${leave.slice(1)}, ${name('Space')} to ask AI.`;
}

/**
 * Adds the compartment updates to every transaction that tells the editor a mode, and
 * the placeholder's to one that changes its editability.
 */
export const cellModeReconfiguration = EditorState.transactionExtender.of((tr: Transaction) => {
  const mode = lastEffectValue<string, null>(tr, setCellMode, null);
  const editable = tr.reconfigured ? tr.state.facet(EditorView.editable) : tr.startState.facet(EditorView.editable);
  const editabilityChanged = editable !== tr.startState.facet(EditorView.editable);
  if (mode === null && !editabilityChanged) return null;
  const placeholderMode = mode ?? getCellMode(tr.startState);
  const effects = [];
  if (mode !== null) effects.push(cellLanguage.reconfigure(cellLanguageFor(mode)));
  if (placeholderMode !== null) {
    effects.push(cellPlaceholder.reconfigure(editable ? placeholder(cellPlaceholderText(placeholderMode)) : []));
  }
  return { effects };
});
