// On a notebook of 2,000 JavaScript cells, times the commit of one cell as the editor
// does it (the reducer, the diff against the last sent notebook, the transpile of the one
// changed cell) and prints it beside a transpile of every cell: the ratio shows that an
// update costs what the change costs, not what the notebook costs.
// Run: node --expose-gc bench/editor-update.ts
import type { TranspiledCell } from '@quorvalent/notebook';
import type { EditorCell } from '../frontend/editor/state/notebook-state.ts';
import { medians } from './medians.ts';
import '../scripts/lib/settings-hook.ts';

// Imported after the hook, which serves the settings module the transpiler reads.
const { parseCellCode, toEditorState, transpileCell } = await import('@quorvalent/notebook');
const { notebookReducer } = await import('../frontend/editor/state/notebook-actions.ts');
const { createEditorNotebook } = await import('../frontend/editor/state/notebook-state.ts');
const { buildUpdateActions } = await import('../frontend/editor/runtime/runtime-sync.ts');

const cellCount = 2_000;
const runs = 21;

const notebook = createEditorNotebook({
  cells: Array.from({ length: cellCount }, (_, index) => ({
    id: index + 1,
    value: [
      `const rows${index} = data.filter((row) => row.group === ${index % 7});`,
      `const total${index} = rows${index}.reduce((sum, row) => sum + row.amount, 0);`,
      `const mean${index} = total${index} / Math.max(1, rows${index}.length);`,
    ].join('\n'),
  })),
});

// Until the transpiler is connected, its main cost, the analysis of the cell's code,
// stands in for it, so the two figures stay comparable.
let transpiler = 'transpileCell';
let transpile: (cell: EditorCell) => TranspiledCell = (cell) => transpileCell(cell, { resolveLocalImports: true });
try {
  transpile(notebook.cells[0]);
} catch {
  transpiler = 'parseCellCode (stand-in: transpileCell is not connected yet)';
  transpile = (cell) => {
    parseCellCode(cell.value);
    return { body: cell.value, inputs: [], outputs: [], autodisplay: false };
  };
}

const target = notebook.cells[cellCount / 2];
let edit = 0;

const actions: Record<string, () => unknown> = {
  'commit of one cell (reducer + diff + transpile)': () => {
    const state = toEditorState(`${target.value}\nconst extra = ${edit++};`);
    const next = notebookReducer(notebook, { type: 'commit', id: target.id, state });
    const update = buildUpdateActions(notebook, next, transpile);
    if (update.length !== 1) throw new Error(`expected one action, got ${update.length}`);
  },
  'transpile of every cell': () => {
    for (const cell of notebook.cells) transpile(cell);
  },
};

const times = medians(actions, runs);
const [commit, full] = Object.keys(actions).map((name) => times[name]);

console.log(`${cellCount} cells, median of ${runs} runs, transpiler: ${transpiler}`);
console.log(`  commit of one cell (reducer + diff + transpile): ${commit.toFixed(2)} ms`);
console.log(`  transpile of every cell:                         ${full.toFixed(2)} ms`);
console.log(`  ratio: the commit costs ${((commit / full) * 100).toFixed(2)}% of a full transpile`);
