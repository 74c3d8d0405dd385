// The floating toolbar of an editable notebook: buttons for the target cells, and, while
// it is mounted, the page-wide notebook keys.
import { memo, useCallback, useEffect, useRef, type ComponentProps, type MouseEvent } from 'react';
import { twMerge } from 'tailwind-merge';
import { ExportMenu } from './export-menu.tsx';
import { iconButtonBaseClass, iconButtonClass } from './icon-button.ts';
import {
  ArrowDownIcon, ArrowUpIcon, CheckIcon, CloseIcon, DeleteIcon, DuplicateIcon, ExportIcon, PinIcon, PlusIcon, RunIcon, SparkleIcon,
} from './icons.tsx';
import { formatKeys } from '../keys/key-labels.ts';
import type { NotebookDispatch } from '../state/notebook-action.ts';
import { notebookKeyListener } from '../keys/notebook-keys.ts';
import type { EditorNotebook } from '../state/notebook-state.ts';
import { getEditorStates } from '../state/notebook-context.ts';
import { sameToolbarState, targetCellIds, toolbarState, type ToolbarState } from '../state/toolbar-state.ts';

/**
 * A blue button for a highlighted state; it greys while a cell code editor anywhere in the
 * notebook (the "notebook" group, marked while an editor has the keyboard focus) has the
 * focus, when the toolbar is not what the keys act on.
 */
export const activeIconButtonClass = twMerge(
  iconButtonBaseClass,
  'text-white bg-blue-500 enabled:hover:bg-blue-600 enabled:active:bg-blue-800 group-data-editor-focused/notebook:bg-gray-400 group-data-editor-focused/notebook:enabled:hover:bg-gray-500',
);

/** The Ask button while the assistant panel is open. */
export const assistantIconButtonClass = twMerge(iconButtonClass, 'bg-linear-to-br from-pink-500 to-orange-400 text-white');

/** Plays the Run flash on an element: lime and slightly enlarged, back to normal in 250 ms. */
export function flashRun(element: HTMLElement | null): void {
  element?.animate?.([{ backgroundColor: 'var(--color-lime-300)', scale: 1.1 }, { scale: 1 }], { duration: 250, easing: 'ease-out' });
}

export interface NotebookToolbarProps {
  readonly notebook: EditorNotebook;
  readonly dispatch: NotebookDispatch;
}

/** A toolbar button: a plain icon button unless `className` gives another look. */
function ToolButton({ className = iconButtonClass, ...props }: Omit<ComponentProps<'button'>, 'type'>) {
  return <button type="button" className={className} {...props} />;
}

/**
 * The toolbar at the bottom of the page, between the side panels. Its buttons render again
 * only when what they show changes, not at every change of the notebook: a focus moving
 * from one cell to a like one changes nothing they show.
 */
export function NotebookToolbar({ notebook, dispatch }: NotebookToolbarProps) {
  const shown = useRef<ToolbarState | null>(null);
  const next = toolbarState(notebook);
  if (shown.current === null || !sameToolbarState(shown.current, next)) shown.current = next;
  const latest = useRef(notebook);
  latest.current = notebook;
  const targetIds = useCallback(() => targetCellIds(latest.current), []);
  return <ToolbarButtons state={shown.current} aiOpen={notebook.aiOpen} targetIds={targetIds} dispatch={dispatch} />;
}

interface ToolbarButtonsProps {
  readonly state: ToolbarState;
  readonly aiOpen: boolean;
  /** The target cells' ids in the notebook as it is now. */
  readonly targetIds: () => readonly number[];
  readonly dispatch: NotebookDispatch;
}

const ToolbarButtons = memo(function ToolbarButtons({ state, aiOpen, targetIds, dispatch }: ToolbarButtonsProps) {
  const runButton = useRef<HTMLButtonElement>(null);
  const targetCount = state.targetCount;

  // It reads only the dispatch function, which lives as long as the store.
  useEffect(() => {
    const listener = notebookKeyListener(dispatch, () => flashRun(runButton.current));
    window.addEventListener('keydown', listener);
    return () => window.removeEventListener('keydown', listener);
  }, [dispatch]);

  const insert = (event: MouseEvent) =>
    dispatch({ type: event.shiftKey ? 'insertBeforeFocus' : 'insertAfterFocus', mode: event.altKey ? 'md' : 'ts' });

  return (
    <div className="fixed left-(--sidebar-left) right-(--sidebar-right) bottom-4 hidden not-print:flex flex-col justify-end gap-4 pointer-events-none">
      <div className="pointer-events-auto max-w-fit mx-auto flex gap-1 p-1 bg-white shadow-md rounded-md border border-gray-300">
        <ToolButton
          className={aiOpen ? assistantIconButtonClass : iconButtonClass}
          title={'Ask Quorvalent ' + formatKeys('Space')}
          onClick={() => dispatch({ type: 'aiToggle' })}
        >
          <SparkleIcon />
        </ToolButton>
        <ToolButton
          ref={runButton}
          className={state.runHighlighted ? activeIconButtonClass : iconButtonClass}
          title={'Run ' + formatKeys('Shift-Enter')}
          disabled={!state.anyTarget}
          onClick={() => {
            dispatch({ type: 'selectionRun', states: getEditorStates(dispatch) });
            flashRun(runButton.current);
          }}
        >
          <RunIcon />
        </ToolButton>
        <ExportMenu
          type="button"
          className={iconButtonClass}
          title={'Export ' + formatKeys('e')}
          disabled={!state.anyTarget}
          targetIds={targetIds}
          dispatch={dispatch}
        >
          <ExportIcon />
        </ExportMenu>
        <ToolButton
          className={state.pinHighlighted ? activeIconButtonClass : iconButtonClass}
          title={'Pin ' + formatKeys('.')}
          disabled={!state.anyTarget}
          onClick={() => dispatch({ type: 'selectionPin' })}
        >
          <PinIcon />
        </ToolButton>
        <ToolButton
          title={'Move up ' + formatKeys('Alt-Up')}
          disabled={!state.canMoveUp}
          onClick={() => dispatch({ type: 'selectionMoveUp' })}
        >
          <ArrowUpIcon />
        </ToolButton>
        <ToolButton
          title={'Move down ' + formatKeys('Alt-Down')}
          disabled={!state.canMoveDown}
          onClick={() => dispatch({ type: 'selectionMoveDown' })}
        >
          <ArrowDownIcon />
        </ToolButton>
        {state.anyTarget ? (
          <ToolButton
            title={'Duplicate down ' + formatKeys('Alt-Shift-Down')}
            onClick={(event) =>
              dispatch({ type: event.shiftKey ? 'selectionDuplicateUp' : 'selectionDuplicateDown', states: getEditorStates(dispatch) })
            }
          >
            <DuplicateIcon />
          </ToolButton>
        ) : (
          <ToolButton
            title={'Insert JavaScript down ' + formatKeys('Mod-Enter') + '\nInsert Markdown down ' + formatKeys('Alt-Enter')}
            onClick={insert}
          >
            <PlusIcon />
          </ToolButton>
        )}
        <ToolButton title={'Delete ' + formatKeys('d')} disabled={!state.anyTarget} onClick={() => dispatch({ type: 'selectionRemove' })}>
          <DeleteIcon />
        </ToolButton>
        <ToolButton
          className={state.selectHighlighted ? activeIconButtonClass : iconButtonClass}
          title={'Select ' + formatKeys('x')}
          disabled={!state.anyCell}
          onClick={() => dispatch({ type: 'selectionFocusSelect' })}
        >
          <CheckIcon />
        </ToolButton>
        <ToolButton
          className={twMerge(iconButtonClass, 'relative')}
          title={'Clear selection ' + formatKeys('Esc')}
          disabled={!state.anyTarget}
          onClick={() => dispatch({ type: 'selectionFocus', id: null })}
        >
          <CloseIcon />
          {targetCount > 1 && <span className="absolute bottom-1 font-semibold text-[9px] text-blue-500">{targetCount}</span>}
        </ToolButton>
      </div>
    </div>
  );
});
