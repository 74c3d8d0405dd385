// The plus sign left of the column above each cell (and after the last one), whose strip
// reaches far into the left margin: a click inserts a cell there.
import { memo } from 'react';
import { twMerge } from 'tailwind-merge';
import { formatKeys } from '../keys/key-labels.ts';
import type { NotebookDispatch } from '../state/notebook-action.ts';

export interface InsertButtonProps {
  /** The id of the cell under the button; none after the last cell. */
  readonly beforeId?: number | null;
  /** Highlighted: this cell or the one before it is focused. */
  readonly focus: boolean;
  readonly dispatch: NotebookDispatch;
}

/**
 * Inserts a TypeScript cell, or a Markdown one with Alt, before the cell `beforeId` (at the
 * end without it); it renders again only when a prop changes, not at every change of that cell.
 */
export const InsertButton = memo(function InsertButton({ beforeId = null, focus, dispatch }: InsertButtonProps) {
  title ??= 'Click to insert JavaScript\n' + formatKeys('Alt') + '-click to insert Markdown';
  return (
    <button
      type="button"
      className={twMerge(
        'pointer-events-auto',
        'absolute h-6 mt-[-20px]',
        'flex items-center justify-end',
        'right-[calc(100%-2rem)] pl-[50vw] pr-[calc(2rem+1px)]',
        focus ? 'text-blue-300 hover:text-blue-400 active:text-blue-600' : 'hover:text-gray-300 text-transparent active:text-gray-400',
      )}
      title={title}
      onClick={(event) => dispatch({ type: 'insertBefore', id: beforeId, mode: event.altKey ? 'md' : 'ts' })}
    >
      <svg width={16} height={16} viewBox="0 0 16 16" fill="none" stroke="currentColor" strokeWidth={3}>
        <path d="M4 8h9M8.5 3.5v9" />
      </svg>
    </button>
  );
});

// Made at the first render, once the platform's key names are known.
let title: string | undefined;
