// The line at the top of an untrusted notebook: which kinds of cells wait for trust, and
// the button that trusts the file and runs them. Running one of those cells by hand asks
// the same question first.
import { useEffect, useReducer, useRef, useState } from 'react';
import { confirm } from '../../shared/shell/index.ts';
import { errorText } from '../runtime/runtime-bridge.ts';
import { cellKinds, kindList, nativeKinds, trustQuestion, type NativeKind, type NotebookTrust, type TrustCell } from './notebook-trust.ts';

/** The label of the line's button. */
export const trustButtonLabel = 'Trust and run';

/** What the line reads of a cell: its kind, and the run counter that a run by hand raises. */
export interface TrustLineCell extends TrustCell {
  readonly id: number;
  readonly run: number;
}

export interface TrustLineProps {
  readonly trust: NotebookTrust;
  readonly cells: readonly TrustLineCell[];
}

/** Nothing once the notebook is trusted or while it has no cell that waits. */
export function TrustLine({ trust, cells }: TrustLineProps) {
  const [, changed] = useReducer((count: number) => count + 1, 0);
  useEffect(() => trust.subscribe(changed), [trust]);
  const [failure, setFailure] = useState<string | null>(null);
  const ask = useTrustQuestion(trust, cells, setFailure);

  if (trust.trusted) return null;
  const kinds = unite(cellKinds(cells), trust.waiting);
  if (kinds.length === 0) return null;
  return (
    <div
      role="alert"
      data-trust-line=""
      className="fixed inset-x-0 top-0 z-50 hidden not-print:flex flex-wrap items-center gap-x-3 gap-y-1 border-b border-amber-300 bg-amber-50 px-4 py-2 text-sm text-(--theme-foreground) pointer-events-auto"
    >
      <span>
        This notebook was not made or saved in this program, so its {kindList(kinds)} cells have not run: they run programs on your computer with your rights.
      </span>
      <button
        type="button"
        className="rounded bg-amber-600 px-2 py-0.5 font-medium text-white hover:bg-amber-700 active:bg-amber-800"
        onClick={() => void ask(null)}
      >
        {trustButtonLabel}
      </button>
      {failure === null ? null : <span className="text-(--theme-error)">{failure}</span>}
    </div>
  );
}

/**
 * Watches the run counters of the cells that wait: a run by hand (Shift-Enter, a commit)
 * of such a cell asks before anything native runs. Returns the trust action; with a
 * question it asks first (null: the user clicked the line's button, which is the answer).
 */
function useTrustQuestion(trust: NotebookTrust, cells: readonly TrustLineCell[], fail: (text: string | null) => void) {
  const runs = useRef<Map<number, number> | null>(null);
  const asking = useRef(false);

  const ask = async (question: string | null): Promise<void> => {
    if (asking.current || trust.trusted) return;
    asking.current = true;
    try {
      if (question !== null && !(await confirm(question))) return;
      fail(null);
      await trust.trust();
    } catch (error) {
      fail('The notebook could not be trusted: ' + errorText(error));
    } finally {
      asking.current = false;
    }
  };

  useEffect(() => {
    // A trusted notebook never asks again, so its cells are not looked at per change.
    if (trust.trusted) return;
    const before = runs.current;
    runs.current = new Map(cells.map((cell) => [cell.id, cell.run]));
    if (before === null) return;
    const byHand = cells.filter((cell) => cell.run > (before.get(cell.id) ?? cell.run) && cellKinds([cell]).length > 0);
    if (byHand.length > 0) void ask(trustQuestion(cellKinds(cells)));
  });

  return ask;
}

function unite(a: readonly NativeKind[], b: readonly NativeKind[]): NativeKind[] {
  return nativeKinds.filter((kind) => a.includes(kind) || b.includes(kind));
}
