// The toolbar's Export button and its menu: the runtime page says in which formats the
// target cells' outputs can be exported, and the chosen exports are saved one after
// another through the host's save.
import * as DropdownMenu from '@radix-ui/react-dropdown-menu';
import { useEffect, useEffectEvent, useRef, useState, type ButtonHTMLAttributes, type ReactNode } from 'react';
import { twMerge } from 'tailwind-merge';
import { isEditableTarget, preventDefault, stopPropagation } from '../keys/key-events.ts';
import { menuContentClass } from './menu-styles.ts';
import type { NotebookDispatch } from '../state/notebook-action.ts';
import { isPlainKey } from '../keys/notebook-keys.ts';
import { getNotebookContext } from '../state/notebook-context.ts';

/** The menu's text for a MIME type. */
export function exportFormatLabel(mimeType: string): string {
  return mimeType === 'image/png' ? 'PNG' : mimeType === 'image/svg+xml' ? 'SVG' : mimeType;
}

export interface ExportMenuProps extends Omit<ButtonHTMLAttributes<HTMLButtonElement>, 'className' | 'disabled' | 'children'> {
  readonly children?: ReactNode;
  readonly className?: string;
  readonly disabled?: boolean;
  /** The target cells, whose exports the menu offers, as they are when it opens. */
  readonly targetIds: () => readonly number[];
  readonly dispatch: NotebookDispatch;
}

/** The Export button (further props go onto it) with its dropdown; "e" opens it while enabled. */
export function ExportMenu({ children, className, disabled = false, targetIds, dispatch, ...buttonProps }: ExportMenuProps) {
  const [open, setOpen] = useState(false);
  const [mimeTypes, setMimeTypes] = useState<readonly string[]>([]);
  // Every change of the open state starts a new generation; an answer of an older one is dropped.
  const generation = useRef(0);
  // The cells the open menu was opened for: what it offers is theirs.
  const openedFor = useRef<readonly number[]>([]);

  const changeOpen = (next: boolean) => {
    if (next === open) return;
    const current = ++generation.current;
    setMimeTypes([]);
    setOpen(next);
    if (!next) return;
    const ids = (openedFor.current = targetIds());
    const request = getNotebookContext(dispatch)?.workerRequest;
    if (!request) return;
    request({ type: 'findExports', ids }).then(
      (answer) => {
        if (generation.current === current) setMimeTypes(Array.isArray(answer.mimeTypes) ? answer.mimeTypes.map(String) : []);
      },
      (error: unknown) => console.error('export: findExports failed', error),
    );
  };

  const choose = async (mimeType: string) => {
    const context = getNotebookContext(dispatch);
    const request = context?.workerRequest;
    if (!context || !request) return;
    try {
      const answer = await request({ type: 'getExports', ids: openedFor.current, mimeType });
      const blobs = Array.isArray(answer.blobs) ? (answer.blobs as { title: string; blob: Blob }[]) : [];
      // One at a time: each save may show a dialog, and a failure stops the rest.
      for (const { title, blob } of blobs) await context.save?.({ title, blob });
    } catch (error) {
      console.error('export stopped:', error);
    }
  };

  const openByKey = useEffectEvent(() => changeOpen(true));
  useEffect(() => {
    if (disabled) return;
    const listener = (event: KeyboardEvent) => {
      if (isEditableTarget(event.target) || event.key !== 'e' || !isPlainKey(event)) return;
      openByKey();
      event.preventDefault();
      event.stopPropagation();
    };
    window.addEventListener('keydown', listener);
    return () => window.removeEventListener('keydown', listener);
  }, [disabled]);

  return (
    // Not modal: focus may leave the menu, which closes it, and clicks outside go where they point.
    <DropdownMenu.Root open={open} onOpenChange={changeOpen} modal={false}>
      <DropdownMenu.Trigger asChild>
        <button {...buttonProps} className={twMerge(className, open && 'bg-gray-100')} disabled={disabled} onKeyDown={stopPropagation}>
          {children}
        </button>
      </DropdownMenu.Trigger>
      <DropdownMenu.Portal>
        <DropdownMenu.Content
          sideOffset={8}
          className={menuContentClass}
          onKeyDown={stopPropagation}
          // The menu takes Escape on the document before the content sees it: stop it there.
          onEscapeKeyDown={stopPropagation}
          onCloseAutoFocus={preventDefault}
        >
          {mimeTypes.length === 0 ? (
            <DropdownMenu.Item disabled className="outline-none text-gray-400 rounded py-0.5 px-2 flex gap-4">
              No exports
            </DropdownMenu.Item>
          ) : (
            mimeTypes.map((mimeType) => (
              <DropdownMenu.Item
                key={mimeType}
                className="outline-none focus:bg-gray-100 hover:bg-gray-100 rounded py-0.5 px-2 flex gap-4"
                onSelect={() => void choose(mimeType)}
              >
                Export {exportFormatLabel(mimeType)}
              </DropdownMenu.Item>
            ))
          )}
        </DropdownMenu.Content>
      </DropdownMenu.Portal>
    </DropdownMenu.Root>
  );
}
