// The editor page of one desktop window: it loads the window's notebook, saves and
// autosaves it through the native side, keeps the window's title, edited mark and menu
// state, asks before unsaved changes are closed away, and carries out the menu's events.
import { useCallback, useEffect, useRef, useState, type ReactElement } from 'react';
import { serializeNotebook, themeCodes } from '@quorvalent/notebook';
import { confirm, invoke, listen, onCloseRequested, printPage, type UnlistenFn } from '../../shared/shell/index.ts';
import { useWindowFocus } from '../../shared/window-focus.ts';
import { focusedCell } from '../state/focus.ts';
import { NotebookLayout, type AssistantPanel } from '../view/notebook-layout.tsx';
import { hasFileChanges, isCellMode, type EditorNotebook, type EditorNotebookInit } from '../state/notebook-state.ts';
import { useNotebook } from '../state/notebook-store.ts';
import { getNotebookContext } from '../state/notebook-context.ts';
import { errorText, type WorkerConfig } from '../runtime/runtime-bridge.ts';
import { SaveQueue, type SaveCommand } from './save-queue.ts';
import { trustedNotebook, type NotebookTrust } from '../trust/notebook-trust.ts';
import { TrustLine } from '../trust/trust-line.tsx';
import type { StartCalls } from './start-calls.ts';
import { defaultThemeItem, startEditor, type DesktopImplementation, type EditorStartState } from './editor-start.ts';
import type { EarlyStart } from './early-start.ts';
import type { StoreStart } from '../state/store-start.ts';
import type { RuntimeStart } from '../runtime/runtime-start.ts';
import { HeldRunsLine, useHeldRuns, useSourcesShown } from './held-runs.tsx';
import type { WindowEventName } from 'virtual:window-events';
import { settings } from 'virtual:settings';

/** The question asked before a window with unsaved changes closes. */
export const unsavedChangesQuestion = 'You have unsaved changes. Are you sure you want to close?';

/** The alert after an autosave failed. */
export const autosaveFailedAlert = 'Unable to autosave. Please save manually.';

/**
 * Hands the page's root to `show` once the start calls (sent now unless given) have
 * answered; nothing at all when one of them fails. With `early`, the editor goes on from
 * the start that the page's first script made, or starts anew when that failed.
 */
export function showEditor(show: (page: ReactElement) => unknown, assistant?: AssistantPanel, calls?: StartCalls, early?: Promise<EarlyStart>): Promise<unknown> {
  const anew = (): Promise<Begun> => startEditor(calls).then((start) => ({ start }));
  return (early ? early.catch(anew) : anew()).then(
    (begun: Begun) => show(<EditorRoot assistant={assistant} begun={begun} />),
    (error: unknown) => console.error('the editor cannot start:', error),
  );
}

/** The editor's start, with what began before the editor when the page's first script made it. */
type Begun = Partial<EarlyStart> & { readonly start: EditorStartState };

/** The page's root component, once the start calls have answered. */
function EditorRoot({ assistant, begun }: { readonly assistant?: AssistantPanel; readonly begun: Begun }) {
  const { start, store, runtime } = begun;
  return (
    <DesktopEditor
      initial={start.initial}
      implementation={start.implementation}
      workerConfig={start.workerConfig}
      saveAsFirst={start.saveAsFirst}
      assistant={assistant}
      trust={start.trust}
      storeStart={store}
      runtimeStart={runtime ?? undefined}
    />
  );
}

export interface DesktopEditorProps {
  readonly initial: EditorNotebookInit;
  readonly implementation: DesktopImplementation;
  readonly workerConfig: WorkerConfig;
  readonly saveAsFirst?: boolean;
  readonly assistant?: AssistantPanel;
  /** Whether the notebook's native cells may run; the line at the top asks while they may not. */
  readonly trust?: NotebookTrust;
  /** The store's beginning, made before the editor loaded; the store goes on from it. */
  readonly storeStart?: StoreStart<DesktopImplementation>;
  /** The runtime page's connection made before the editor loaded; the runtime frame takes it over. */
  readonly runtimeStart?: RuntimeStart;
}

/** The notebook of one window with all its window-level behaviour. */
export function DesktopEditor({ initial, implementation, workerConfig, saveAsFirst = false, assistant, trust: givenTrust, storeStart, runtimeStart }: DesktopEditorProps) {
  const [trust] = useState(() => givenTrust ?? trustedNotebook());
  const [state, dispatch] = useNotebook(initial, implementation, storeStart);
  const current = useRef(state);
  current.current = state;
  const [queue] = useState(() => new SaveQueue((command, notebook) => invoke<string>(command, { notebook })));
  const lastWritten = useRef(state);
  const saveAsRequired = useRef(saveAsFirst);
  // An autosave failed since the last successful explicit save.
  const writeFailed = useRef(false);
  const rendered = useRef<(() => void)[]>([]);

  const commitFocusedCell = useCallback((): boolean => {
    const cell = focusedCell(current.current);
    const view = cell && getNotebookContext(dispatch)?.editorViews.get(cell.id);
    if (!cell?.dirty || !view) return false;
    dispatch({ type: 'commit', id: cell.id, state: view.state });
    return true;
  }, [dispatch]);

  const explicitSave = useCallback(
    async (event: SaveCommand) => {
      const command: SaveCommand = event === 'save' && saveAsRequired.current ? 'save_as' : event;
      const written = queue.write(command, serializeNotebook(current.current));
      // The committed text follows through the autosave that the save turns on.
      if (event === 'save') commitFocusedCell();
      let path: string | null;
      try {
        path = await written;
      } catch (error) {
        console.error(`${command} failed:`, error);
        window.alert(errorText(error));
        return;
      }
      if (!path) return;
      if (command === 'save_as') saveAsRequired.current = false;
      writeFailed.current = false;
      dispatch({ type: 'save' });
      report('set_window_edited', { edited: false });
    },
    [queue, dispatch, commitFocusedCell],
  );

  // Autosave: every change of what the file stores is written at once, in order.
  useEffect(() => {
    if (!state.autosave || state.readOnly || !hasFileChanges(lastWritten.current, state)) return;
    lastWritten.current = state;
    queue.write('save', serializeNotebook(state), { replaceable: true }).catch((error: unknown) => {
      console.error('autosave failed:', error);
      writeFailed.current = true;
      dispatch({ type: 'unsave' });
      report('set_window_edited', { edited: true });
      window.alert(autosaveFailedAlert);
    });
  }, [state, queue, dispatch]);

  // After the autosave above has seen a change: the close request waits for that.
  useEffect(() => {
    const waiting = rendered.current;
    rendered.current = [];
    for (const resolve of waiting) resolve();
  });

  const unsaved = hasUnsavedChanges(state, false);
  useEffect(() => {
    if (unsaved) report('set_window_edited', { edited: true });
  }, [unsaved]);

  // Closing waits for the writes still on their way, and asks only about changes that no write will keep.
  useEffect(
    () =>
      keepListening(
        onCloseRequested(async (event) => {
          const before = current.current;
          if (before.autosave && !before.readOnly && commitFocusedCell()) {
            await new Promise<void>((resolve) => rendered.current.push(resolve));
          }
          await queue.idle();
          if (hasUnsavedChanges(current.current, writeFailed.current) && !(await confirm(unsavedChangesQuestion))) event.preventDefault();
        }),
        'close request',
      ),
    [queue, commitFocusedCell],
  );

  useEffect(() => {
    report('set_window_title', { title: state.title });
  }, [state.title]);

  // The application menu shows the window in front: report only while focused.
  const focused = useWindowFocus();
  const cell = focusedCell(state);
  useFocusedReport(focused, 'set_window_theme', 'theme', state.readOnly ? '' : state.theme);
  useFocusedReport(focused, 'set_window_mode', 'mode', cell?.mode ?? '');
  useFocusedReport(focused, 'set_window_pinned', 'pinned', cell ? String(cell.pinned) : '');
  useFocusedReport(focused, 'set_window_hidden', 'hidden', cell ? String(cell.hidden) : '');

  const cellId = cell?.id ?? null;
  useWindowEvent('save', () => void explicitSave('save'));
  useWindowEvent('save_as', () => void explicitSave('save_as'));
  useWindowEvent('print', () => void printPage().catch((error: unknown) => console.error('print failed:', error)));
  useWindowEvent('reload', () => getNotebookContext(dispatch)?.workerMessage?.({ type: 'reload' }));
  useWindowEvent('pinned', cellId === null ? null : () => dispatch({ type: 'pin', id: cellId }));
  useWindowEvent('hidden', cellId === null ? null : () => dispatch({ type: 'hide', id: cellId }));
  useWindowEvent(
    'mode',
    cellId === null
      ? null
      : (mode) => {
          if (typeof mode !== 'string' || !isCellMode(mode)) return;
          const view = getNotebookContext(dispatch)?.editorViews.get(cellId);
          dispatch(view ? { type: 'mode', id: cellId, mode, state: view.state } : { type: 'mode', id: cellId, mode });
        },
  );
  useWindowEvent(
    'theme',
    state.readOnly
      ? null
      : (theme) => {
          if (typeof theme !== 'string' || !(themeCodes as readonly string[]).includes(theme)) return;
          localStorage.setItem(defaultThemeItem, theme);
          dispatch({ type: 'theme', theme });
        },
  );
  useWindowEvent('reset-anthropic-api-key', () => {
    implementation
      .setAnthropicApiKey(null)
      .catch((error: unknown) => console.error('the provider key was not deleted:', error))
      .finally(() => dispatch({ type: 'aiHide' }));
  });

  // After the window stopped code that did not answer, nothing runs until the user says so.
  const [held, releaseRuns] = useHeldRuns();
  const shown = useSourcesShown(state, held);
  return (
    <>
      {held ? <HeldRunsLine onRun={releaseRuns} /> : <TrustLine trust={trust} cells={state.cells} />}
      <NotebookLayout notebook={shown} dispatch={dispatch} workerConfig={held ? undefined : workerConfig} runtimeStart={runtimeStart} assistant={assistant} />
    </>
  );
}

/** A notebook that holds nothing yet: no cell, or one cell without text. */
export function isBlankNotebook(notebook: EditorNotebook): boolean {
  return notebook.cells.length === 0 || (notebook.cells.length === 1 && notebook.cells[0].value === '');
}

/**
 * Whether closing would lose changes: the notebook is not blank and no write keeps it
 * (autosave off, or the last autosave failed). A read-only notebook counts as kept.
 */
function hasUnsavedChanges(notebook: EditorNotebook, writeFailed: boolean): boolean {
  if (notebook.readOnly || isBlankNotebook(notebook)) return false;
  return !notebook.autosave || writeFailed;
}

/** A native call whose answer the page does not need. */
function report(command: string, args: Record<string, unknown>): void {
  invoke(command, args).catch((error: unknown) => console.error(`${command} failed:`, error));
}

/** Sends `command` with the value once the window gains the focus and whenever the value changes while it has it. */
function useFocusedReport(focused: boolean, command: string, key: string, value: string): void {
  useEffect(() => {
    if (focused) report(command, { [key]: value });
  }, [focused, command, key, value]);
}

/**
 * Listens to a window event while `handler` is not null; the handler that runs is the
 * newest one given, so it always acts on the current state.
 */
function useWindowEvent(name: WindowEventName, handler: ((payload: unknown) => void) | null): void {
  const latest = useRef(handler);
  latest.current = handler;
  const active = handler !== null;
  useEffect(() => {
    if (!active) return;
    return keepListening(
      listen(name, (payload) => latest.current?.(payload)),
      `window event ${name}`,
    );
  }, [name, active]);
}

/**
 * Keeps a listener the shell installs later; the returned cleanup removes it, also when
 * it is installed only after the cleanup ran.
 */
function keepListening(installed: Promise<UnlistenFn>, what: string): () => void {
  let stopped = false;
  let unlisten: UnlistenFn | undefined;
  installed.then(
    (stop) => (stopped ? void stop() : (unlisten = stop)),
    (error: unknown) => console.error(`${what} not heard:`, error),
  );
  return () => {
    stopped = true;
    void unlisten?.();
  };
}
