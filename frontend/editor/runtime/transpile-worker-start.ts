// The page's side of transpile-worker.ts: the worker starts with the page's first script,
// so that its modules load while the start calls are on their way, and transpiles once.
import type { Cell, RuntimeCellForm } from '@quorvalent/notebook';

/** A started worker that transpiles one list of cells, then ends. */
export interface TranspileWorker {
  /** The runtime forms of `cells`, in order (null where the page is to transpile). */
  transpile(cells: readonly Cell[]): Promise<readonly (RuntimeCellForm | null)[]>;
  /** Ends the worker unused. */
  end(): void;
}

/** Starts the worker; null where the page cannot start one. */
export function startTranspileWorker(): TranspileWorker | null {
  let worker: Worker;
  try {
    worker = new Worker(new URL('./transpile-worker.ts', import.meta.url), { type: 'module', name: 'transpile' });
  } catch {
    return null;
  }
  let used = false;
  return {
    transpile(cells) {
      if (used) return Promise.reject(new Error('the transpile worker has ended'));
      used = true;
      return new Promise<readonly (RuntimeCellForm | null)[]>((resolve, reject) => {
        worker.onmessage = (event: MessageEvent<unknown>) => {
          const forms = event.data;
          if (Array.isArray(forms) && forms.length === cells.length) resolve(forms as (RuntimeCellForm | null)[]);
          else reject(new Error('the transpile worker answered with something else'));
        };
        worker.onerror = () => reject(new Error('the transpile worker failed'));
        worker.onmessageerror = () => reject(new Error('the transpile worker answered with something unreadable'));
        try {
          worker.postMessage(cells.map(plainCell));
        } catch (error) {
          reject(error instanceof Error ? error : new Error(String(error)));
        }
      }).finally(() => worker.terminate());
    },
    end() {
      used = true;
      worker.terminate();
    },
  };
}

// Only what the transpiler reads of a cell goes to the worker: an editor's cell also holds
// the editor's documents and selections.
function plainCell({ id, value, mode, pinned, hidden, output, format, database }: Cell): Cell {
  return { id, value, mode, pinned, hidden, output, format, database };
}
