// A page for browser tests of the cell code editor: it opens editors the way the cell view
// does, records every action they dispatch, and has page-wide notebook keys of its own.
import { EditorSelection } from '@codemirror/state';
import type { EditorView } from '@codemirror/view';
import '../../../shared/styles.css';
import { createCellEditorView, setCellEditorMode } from '../../code-editor/cell-editor-view.ts';
import { createKeyHandler } from '../../keys/key-chords.ts';
import { isEditableTarget } from '../../keys/key-events.ts';
import { killBuffer } from '../../code-editor/kill-buffer.ts';
import type { NotebookAction } from '../../state/notebook-action.ts';

type Recorded = { readonly type: string; readonly id?: number; readonly mode?: string; readonly text?: string };

const actions: Recorded[] = [];
const views = new Map<number, EditorView>();
const pageKeys: string[] = [];

function record(action: NotebookAction) {
  const state = 'state' in action ? action.state : undefined;
  actions.push({
    type: action.type,
    ...('id' in action && typeof action.id === 'number' ? { id: action.id } : {}),
    ...('mode' in action && action.mode ? { mode: action.mode } : {}),
    ...(state ? { text: state.doc.toString() } : {}),
  });
}

// The notebook keys: they act only when no editor or control has the key.
const notebookKeys = createKeyHandler<null>([
  ['Alt-ArrowDown', () => pageKeys.push('moveDown')],
  ['Enter', () => pageKeys.push('focus')],
]);
window.addEventListener('keydown', (event) => {
  if (!isEditableTarget(event.target) && notebookKeys(null, event)) event.preventDefault();
});

const harness = {
  actions,
  pageKeys,
  open(id: number, mode: string, doc = '', options: { readOnly?: boolean; cursors?: number[]; className?: string } = {}) {
    const parent = document.createElement('div');
    parent.id = `cell-${id}`;
    parent.className = `font-mono text-sm/[21px] ${options.className ?? ''}`;
    document.getElementById('cells')!.append(parent);
    const selection = options.cursors ? EditorSelection.create(options.cursors.map((at) => EditorSelection.cursor(at))) : undefined;
    views.set(id, createCellEditorView({ parent, dispatch: record, id, mode, readOnly: options.readOnly ?? false, doc, selection }));
  },
  close(id: number) {
    views.get(id)?.destroy();
    views.delete(id);
  },
  setMode(id: number, mode: string) {
    setCellEditorMode(views.get(id)!, mode);
  },
  focus(id: number) {
    views.get(id)!.focus();
  },
  select(id: number, ranges: [number, number][]) {
    const view = views.get(id)!;
    view.dispatch({ selection: EditorSelection.create(ranges.map(([anchor, head]) => EditorSelection.range(anchor, head))) });
  },
  text: (id: number) => views.get(id)!.state.doc.toString(),
  selection: (id: number) => views.get(id)!.state.selection.ranges.map((r) => [r.anchor, r.head]),
  hasFocus: (id: number) => views.get(id)!.hasFocus,
  killBuffer: () => [...killBuffer],
  clear() {
    actions.length = 0;
    pageKeys.length = 0;
  },
  /** Back to a page without editors, actions or killed text. */
  reset() {
    for (const id of [...views.keys()]) harness.close(id);
    document.getElementById('cells')!.replaceChildren();
    (document.activeElement as HTMLElement | null)?.blur();
    killBuffer.length = 0;
    harness.clear();
  },
};

declare global {
  interface Window {
    cellEditorHarness: typeof harness;
  }
}
window.cellEditorHarness = harness;
document.body.dataset.ready = 'true';
