// What follows a cell's mode in its code editor: the language (highlighting, completion,
// indentation), spell checking and the placeholder. Both compartments change only when
// the editor is told a mode (`setCellMode`), or, for the placeholder, its editability; and
// the language's once more when it arrives. Each language is a chunk of its own, loaded the
// first time an editor asks for it, so the page starts without any: until then an editor
// shows its text plain, and the reconfiguration keeps its text, selection and history.
import { Compartment, EditorState, type Extension, type Transaction } from '@codemirror/state';
import { EditorView, placeholder, ViewPlugin } from '@codemirror/view';
import { getCellMode, lastEffectValue, setCellMode } from './cell-context.ts';
import { keyLabels, type KeyLabels } from '../keys/key-labels.ts';
import { getModeName } from '../state/notebook-state.ts';

/** The compartment of the cell's language and spell checking. */
export const cellLanguage = new Compartment();

/** The compartment of the cell's placeholder text. */
export const cellPlaceholder = new Compartment();

const spellcheckOn = EditorView.contentAttributes.of({ spellcheck: 'true' });
const spellcheckOff = EditorView.contentAttributes.of({ spellcheck: 'false' });

/** Before any mode is known: no language, spell checking on. */
export const initialCellLanguage: Extension = spellcheckOn;

// Each built once and shared by every cell of its modes.
const loaders: ReadonlyMap<string, () => Promise<Extension>> = new Map<string, () => Promise<Extension>>([
  ['md', () => import('./markdown-support.ts').then((m) => m.markdownSupport)],
  ['html', () => import('@codemirror/lang-html').then((m) => m.html())],
  // Highlighting, comments and brackets of generic SQL; no completion.
  ['sql', () => import('@codemirror/lang-sql').then((m) => m.SQLDialect.define({}).language)],
  ['python', () => import('@codemirror/lang-python').then((m) => m.python())],
  ['ts', () => import('@codemirror/lang-javascript').then((m) => m.javascript({ typescript: true }))],
  ['js', () => import('@codemirror/lang-javascript').then((m) => m.javascript())],
]);

/** The language of each mode that has one. */
const languageOfMode: ReadonlyMap<string, string> = new Map([
  ['md', 'md'], ['html', 'html'], ['sql', 'sql'], ['python', 'python'], ['ts', 'ts'], ['js', 'js'], ['qvjs', 'js'], ['node', 'js'],
]);

const loaded = new Map<string, Extension>();
const loading = new Map<string, Promise<void>>();

function loadLanguage(name: string): Promise<void> {
  if (loaded.has(name)) return Promise.resolve();
  let load = loading.get(name);
  if (!load) {
    load = loaders.get(name)!().then(
      (support) => void loaded.set(name, support),
      (error: unknown) => {
        // The editor stays plain; the next editor or mode change of the language tries again.
        loading.delete(name);
        console.error(`The ${name} language could not be loaded:`, error);
      },
    );
    loading.set(name, load);
  }
  return load;
}

/** Starts loading the languages of these modes (without waiting for an editor); resolves once all are in. */
export async function loadCellLanguages(modes: Iterable<string>): Promise<void> {
  const names = new Set<string>();
  for (const mode of modes) {
    const name = languageOfMode.get(mode);
    if (name !== undefined) names.add(name);
  }
  await Promise.all([...names].map(loadLanguage));
}

// Stands in an editor's compartment while its language loads: it reconfigures the editor
// when the language arrives, unless the editor was closed or changed language meanwhile
// (which removes this plugin with the compartment's content).
const arrivals = new Map<string, Extension>();
function languageArrival(name: string): Extension {
  let arrival = arrivals.get(name);
  if (!arrival) {
    arrival = ViewPlugin.define((view) => {
      let waiting = true;
      void loadLanguage(name).then(() => {
        const mode = getCellMode(view.state);
        if (waiting && mode !== null && loaded.has(name)) view.dispatch({ effects: cellLanguage.reconfigure(cellLanguageFor(mode)) });
      });
      return { destroy: () => void (waiting = false) };
    });
    arrivals.set(name, arrival);
  }
  return arrival;
}

/**
 * The language and spell checking of a mode; modes without a language get neither. A
 * language not loaded yet is replaced by what loads it and puts it in place.
 */
export function cellLanguageFor(mode: string): Extension {
  const spellcheck = mode === 'md' || mode === 'html' ? spellcheckOn : spellcheckOff;
  const name = languageOfMode.get(mode);
  if (name === undefined) return spellcheck;
  return [loaded.get(name) ?? languageArrival(name), spellcheck];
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
