// What the editor page starts from: the answers of the start calls made into the window's
// notebook, runtime configuration, trust and host.
import { EditorSelection } from '@codemirror/state';
import { loadTypeScript, readNotebookFile, toEditorText } from '@quorvalent/notebook';
import { invoke } from '../../shared/shell/index.ts';
import { createDesktopHost, type DesktopHost } from './desktop-host.ts';
import type { EditorNotebookInit } from '../state/notebook-state.ts';
import type { WorkerConfig } from '../runtime/runtime-bridge.ts';
import { NotebookTrust } from '../trust/notebook-trust.ts';
import { sendStartCalls, type StartCalls } from './start-calls.ts';
import { settings } from 'virtual:settings';

/** The local-storage entry of the theme last chosen from the menu, used for new notebooks. */
export const defaultThemeItem = 'default-theme';

/** The desktop host with the agent service's origin, as the editor's context holds it. */
export type DesktopImplementation = DesktopHost & { readonly agentOrigin: string };

/** What the editor starts with, from the three start calls. */
export interface EditorStart {
  readonly initial: EditorNotebookInit;
  readonly workerConfig: WorkerConfig;
  readonly agentOrigin: string;
  /** The window's file holds no notebook: the first Save asks for a path instead of replacing it. */
  readonly saveAsFirst: boolean;
}

/** The notebook of a window without a file: one Markdown cell, open, with "Untitled" selected. */
export function defaultNotebook(): EditorNotebookInit {
  const theme = localStorage.getItem(defaultThemeItem) ?? undefined;
  return {
    theme,
    cells: [
      { id: 1, mode: 'md', autofocus: 1, autoedit: toEditorText('# Untitled'), autoselect: EditorSelection.single(2, 10), editorHeight: 29 },
    ],
  };
}

/** The start from the answers of `load`, `get_worker_config` and `get_agent_origin`. */
export function editorStart(text: string, config: string, agentOrigin: string): EditorStart {
  if (typeof text !== 'string' || typeof config !== 'string' || typeof agentOrigin !== 'string' || agentOrigin === '') {
    throw new TypeError('the editor cannot start without its notebook, runtime configuration and agent origin');
  }
  const workerConfig = JSON.parse(config) as WorkerConfig;
  if (text === '') return { initial: defaultNotebook(), workerConfig, agentOrigin, saveAsFirst: false };
  // A file that is not a notebook opens without autosave, so nothing replaces it unasked.
  const { notebook: initial, holdsNotebook: notebook } = readNotebookFile(text);
  // The compiler loads while the page draws; its failure is each TypeScript cell's error.
  if (initial.cells.some((cell) => cell.mode === 'ts' && cell.value.trim() !== '')) loadTypeScript().catch(() => {});
  return { initial: { ...initial, autosave: notebook }, workerConfig, agentOrigin, saveAsFirst: !notebook };
}

/** What the page starts from: the start calls' answers, the window's trust and the host. */
export type EditorStartState = EditorStart & { readonly implementation: DesktopImplementation; readonly trust: NotebookTrust };

/**
 * The start from the start calls (sent now unless given); fails when one of the three fails.
 * A notebook whose trust cannot be read shows, and its native cells wait.
 */
export async function startEditor(calls: StartCalls = sendStartCalls()): Promise<EditorStartState> {
  const [text, config, agentOrigin] = await calls.answers;
  const trusted = await calls.trusted;
  if (!settings.releaseBuild) performance.mark('start calls answered');
  const begin = editorStart(text, config, agentOrigin);
  const trust = new NotebookTrust(trusted === true, () => invoke('trust_notebook').then(() => undefined));
  return { ...begin, trust, implementation: { ...createDesktopHost(trust), agentOrigin: begin.agentOrigin } };
}
