// The empty area under the last cell: a click leaves every cell, a double click appends one.
import type { NotebookDispatch } from '../state/notebook-action.ts';

/** The notebook's tail, not printed and absent from read-only notebooks. */
export function NotebookTail({ dispatch }: { readonly dispatch: NotebookDispatch }) {
  return (
    <button
      type="button"
      className="relative hidden not-print:inline w-full h-[12rem] min-h-[calc(100dvh-10rem)]"
      onClick={() => dispatch({ type: 'focus', id: null })}
      // Without a mode the new cell takes the record's default, JavaScript.
      onDoubleClick={() => dispatch({ type: 'insertBefore', id: null })}
    />
  );
}
