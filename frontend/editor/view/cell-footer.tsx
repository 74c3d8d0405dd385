// The footer of SQL and interpreter cells: the database, output format and output name,
// and the run state with a refresh button that shows the cached result's age.
import { isInterpreterMode } from '@quorvalent/notebook';
import { useState, type KeyboardEvent } from 'react';
import { twMerge } from 'tailwind-merge';
import { Spinner } from '../../shared/spinner.tsx';
import { CacheAge } from './cache-age.tsx';
import { preventDefault } from '../keys/key-events.ts';
import { formatKeys } from '../keys/key-labels.ts';
import type { NotebookDispatch } from '../state/notebook-action.ts';
import type { EditorCell } from '../state/notebook-state.ts';
import { getNotebookContext } from '../state/notebook-context.ts';

export interface CellFooterProps {
  readonly cell: EditorCell;
  readonly dispatch: NotebookDispatch;
  readonly readOnly: boolean;
}

/** The output formats of interpreter cells, grouped as the format list shows them. */
export const outputFormatGroups: readonly { readonly label: string; readonly options: readonly (readonly [value: string, text: string])[] }[] = [
  { label: 'Text', options: [['text', 'Text'], ['json', 'JSON'], ['csv', 'CSV'], ['tsv', 'TSV'], ['html', 'HTML'], ['xml', 'XML']] },
  { label: 'Binary', options: [['arrow', 'Apache Arrow'], ['parquet', 'Apache Parquet'], ['buffer', 'ArrayBuffer'], ['blob', 'Blob']] },
  { label: 'Image', options: [['gif', 'GIF'], ['jpeg', 'JPEG'], ['png', 'PNG'], ['svg', 'SVG'], ['webp', 'WebP']] },
];

const labelClass = 'flex w-56 items-baseline gap-1 relative z-1';
const labelTextClass = 'text-nowrap text-gray-500';
const inputClass = 'w-full px-1 rounded -outline-offset-1 focus:outline-2 focus:outline-blue-300';
const selectClass = 'w-full px-1 rounded appearance-none -outline-offset-1 focus:outline-2 focus:outline-blue-300';

/** The footer under the code editor of a `sql` or interpreter cell; nothing for other modes. */
export function CellFooter({ cell, dispatch, readOnly }: CellFooterProps) {
  const sql = cell.mode === 'sql';
  const interpreter = isInterpreterMode(cell.mode);
  if (!sql && !interpreter) return null;
  const { id } = cell;
  return (
    <div className="flex flex-col sm:gap-4 sm:flex-row pl-4 border-t border-gray-200 text-xs/[29px]">
      {sql && (
        <FooterTextInput
          label="database"
          placeholder="var:db"
          required
          value={cell.database ?? ''}
          disabled={readOnly}
          // An empty database would be dropped from the file and read back as "var:db": keep the one there is.
          onSubmit={(database) => (database === '' ? false : dispatch({ type: 'database', id, database }))}
        />
      )}
      {interpreter && (
        <label className={labelClass}>
          <span className={labelTextClass}>format</span>
          <select
            className={selectClass}
            value={cell.format ?? 'buffer'}
            disabled={readOnly}
            onChange={(event) => dispatch({ type: 'format', id, format: event.target.value })}
          >
            {outputFormatGroups.map((group) => (
              <optgroup key={group.label} label={group.label}>
                {group.options.map(([value, text]) => (
                  <option key={value} value={value}>
                    {text}
                  </option>
                ))}
              </optgroup>
            ))}
          </select>
        </label>
      )}
      <FooterTextInput
        label="output"
        placeholder="-"
        value={cell.output ?? ''}
        disabled={readOnly}
        onSubmit={(output) => dispatch(output === '' ? { type: 'output', id } : { type: 'output', id, output })}
      />
      {cell.value !== '' && (
        <div className="not-sm:hidden flex grow justify-end text-xs/[21px]">
          <CellStatus cell={cell} dispatch={dispatch} readOnly={readOnly} />
        </div>
      )}
    </div>
  );
}

/** The date and time as local "year-month-day hour:minute:second". */
export function localDateTime(date: Date): string {
  const two = (n: number) => String(n).padStart(2, '0');
  return `${date.getFullYear()}-${two(date.getMonth() + 1)}-${two(date.getDate())} ${two(date.getHours())}:${two(date.getMinutes())}:${two(date.getSeconds())}`;
}

function CellStatus({ cell, dispatch, readOnly }: CellFooterProps) {
  if (cell.workerState === 0) {
    return (
      <div className="flex items-center px-2 my-1 text-gray-500">
        <Spinner className="size-4 animate-spin" />
      </div>
    );
  }
  // A database held in a notebook variable has no cached result to refresh.
  if (cell.database?.startsWith('var:') || readOnly) return null;
  return (
    <button
      type="button"
      className="text-gray-400 hover:text-gray-500 focus:text-gray-500 active:text-gray-800 px-2 my-1 rounded text-nowrap"
      title={(cell.cacheDate ? localDateTime(cell.cacheDate) + '\n' : '') + 'Click to refresh'}
      onClick={() => {
        // For an unedited cell the commit is a re-run that asks for a fresh result.
        const state = getNotebookContext(dispatch)?.editorViews.get(cell.id)?.state;
        if (state) dispatch({ type: 'commit', id: cell.id, state });
      }}
    >
      {cell.cacheDate && <CacheAge date={cell.cacheDate} />}
    </button>
  );
}

export interface FooterTextInputProps {
  readonly label: string;
  readonly placeholder: string;
  /** The cell's value of the field (empty text while absent). */
  readonly value: string;
  readonly required?: boolean;
  readonly disabled?: boolean;
  /** Called with the typed text at every submission; false refuses it, and the input shows `value` again. */
  readonly onSubmit: (text: string) => unknown;
}

/**
 * A labelled text input of the footer that submits its typed text on Enter, on its submit
 * button and when it loses the focus; Escape restores the cell's value first. Enter and
 * Escape then leave the input, one frame later, once the form has handled the key.
 */
export function FooterTextInput({ label, placeholder, value, required, disabled, onSubmit }: FooterTextInputProps) {
  const [text, setText] = useState(value);
  const [shownValue, setShownValue] = useState(value);
  if (shownValue !== value) {
    setShownValue(value);
    setText(value);
  }
  const submit = () => {
    if (onSubmit(text) === false) setText(value);
  };
  const onKeyDown = (event: KeyboardEvent<HTMLInputElement>) => {
    if ((event.key !== 'Enter' && event.key !== 'Escape') || event.shiftKey || event.metaKey || event.altKey || event.ctrlKey) return;
    const input = event.currentTarget;
    if (event.key === 'Escape') input.form?.reset();
    requestAnimationFrame(() => input.blur());
  };
  return (
    <form
      method="dialog"
      className="flex"
      onSubmit={(event) => {
        event.preventDefault();
        submit();
      }}
      onReset={() => setText(value)}
    >
      <label className={labelClass}>
        <span className={labelTextClass}>{label}</span>
        <input
          type="text"
          className={inputClass}
          value={text}
          placeholder={placeholder}
          required={required}
          disabled={disabled}
          spellCheck={false}
          onChange={(event) => setText(event.target.value)}
          onBlur={submit}
          onKeyDown={onKeyDown}
        />
        {text !== value && (
          <button
            type="submit"
            tabIndex={-1}
            className={twMerge('absolute right-1.5 flex self-center', 'hover:bg-gray-200 focus:bg-gray-200 active:bg-gray-300 w-4 h-4 flex items-center justify-center rounded')}
            title="Submit ↩"
            onMouseDown={preventDefault}
          >
            {formatKeys('Enter')}
          </button>
        )}
      </label>
    </form>
  );
}
