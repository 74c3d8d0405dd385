// The cell's mode menu: the trigger at the editor's top right shows the mode code (after a
// dot when the cell is pinned); the menu changes the mode, or toggles pinned and hidden.
import * as DropdownMenu from '@radix-ui/react-dropdown-menu';
import { memo, useMemo, useState, type ReactNode, type RefObject } from 'react';
import { twMerge } from 'tailwind-merge';
import { CheckIcon } from './icons.tsx';
import { preventDefault, stopPropagation } from '../keys/key-events.ts';
import { menuContentClass } from './menu-styles.ts';
import type { NotebookDispatch } from '../state/notebook-action.ts';
import { getCellModes, getModeName, type EditorCell } from '../state/notebook-state.ts';
import { getNotebookContext } from '../state/notebook-context.ts';

export interface CellModeMenuProps {
  /** The cell's fields that the menu shows. */
  readonly cell: MenuCell;
  readonly dispatch: NotebookDispatch;
  readonly readOnly: boolean;
  /** True while the cell is still in the notebook: the focus after a mode change needs it. */
  readonly present?: RefObject<boolean>;
}

const triggerClass = [
  'flex items-center justify-center text-xs/[29px]',
  'absolute z-1 top-0 right-0 px-2',
  '-outline-offset-1 focus:outline-2 focus:outline-blue-300',
  'rounded-md',
  'disabled:text-gray-400',
].join(' ');

const dirtyTriggerClass =
  'text-gray-500 hover:text-gray-600 active:text-gray-800 group-data-editor-focused:text-blue-500 group-data-editor-focused:hover:text-blue-600 group-data-editor-focused:active:text-blue-800';

const cleanTriggerClass =
  'text-gray-400 hover:text-gray-500 active:text-gray-800 group-data-editor-focused:text-blue-400 group-data-editor-focused:hover:text-blue-500 group-data-editor-focused:active:text-blue-800';

const itemClass = 'outline-none focus:bg-gray-100 hover:bg-gray-100 rounded py-0.5 px-2 flex items-center';

/** The fields of a cell that its mode menu shows. */
export type MenuCell = Pick<EditorCell, 'id' | 'mode' | 'pinned' | 'hidden' | 'dirty'>;

/** The menu's fields of a cell, the same object for as long as none of them changes. */
export function useMenuCell(cell: EditorCell): MenuCell {
  const { id, mode, pinned, hidden, dirty } = cell;
  return useMemo(() => ({ id, mode, pinned, hidden, dirty }), [id, mode, pinned, hidden, dirty]);
}

/**
 * The mode menu of a cell whose editor is shown. It renders again only when what it shows
 * changes: not when the cell takes or loses the focus, or the pointer.
 */
export const CellModeMenu = memo(function CellModeMenu({ cell, dispatch, readOnly, present }: CellModeMenuProps) {
  const [open, setOpen] = useState(false);
  const { id } = cell;

  const chooseMode = (mode: string) => {
    const state = getNotebookContext(dispatch)?.editorViews.get(id)?.state;
    dispatch(state ? { type: 'mode', id, mode, state } : { type: 'mode', id, mode });
    // After the menu has closed, so that the focus goes to the editor and stays there. The
    // cell may be gone by then (the assistant can remove it), and focus would not find it.
    requestAnimationFrame(() => {
      if (present?.current !== false) dispatch({ type: 'focus', id });
    });
  };

  return (
    <DropdownMenu.Root open={open} onOpenChange={setOpen} modal={false}>
      <DropdownMenu.Trigger asChild>
        <button
          type="button"
          className={twMerge(triggerClass, cell.dirty ? dirtyTriggerClass : cleanTriggerClass)}
          disabled={readOnly}
          title={getModeName(cell.mode) + (readOnly ? '' : '\nClick to change')}
          onKeyDown={stopPropagation}
        >
          {(cell.pinned ? '•' : '') + cell.mode}
        </button>
      </DropdownMenu.Trigger>
      {/* The items are made only while the menu is open: every cell with an editor has a menu. */}
      {open && (
        <DropdownMenu.Portal>
          {/* The menu takes Escape on the document before the content sees it: stop it there. */}
          <DropdownMenu.Content align="end" sideOffset={4} className={menuContentClass} onKeyDown={stopPropagation} onEscapeKeyDown={stopPropagation} onCloseAutoFocus={preventDefault}>
            {getCellModes().map((mode) => (
              <ModeItem key={mode} checked={cell.mode === mode} onSelect={() => chooseMode(mode)}>
                {getModeName(mode)}
                <code className="text-gray-500 text-xs">{mode}</code>
              </ModeItem>
            ))}
            <DropdownMenu.Separator className="bg-gray-200 h-px m-1.5" />
            <ModeItem checked={cell.pinned} onSelect={() => dispatch({ type: 'pin', id })}>
              Pinned
            </ModeItem>
            <ModeItem checked={cell.hidden} onSelect={() => dispatch({ type: 'hide', id })}>
              Hidden
            </ModeItem>
          </DropdownMenu.Content>
        </DropdownMenu.Portal>
      )}
    </DropdownMenu.Root>
  );
});

function ModeItem({ checked, onSelect, children }: { checked: boolean; onSelect: () => void; children: ReactNode }) {
  return (
    <DropdownMenu.CheckboxItem className={itemClass} checked={checked} onSelect={onSelect}>
      <DropdownMenu.ItemIndicator className="absolute left-1.5">
        <CheckIcon width={16} height={16} />
      </DropdownMenu.ItemIndicator>
      <span className="ml-2 flex items-baseline justify-between gap-4 w-full">{children}</span>
    </DropdownMenu.CheckboxItem>
  );
}
