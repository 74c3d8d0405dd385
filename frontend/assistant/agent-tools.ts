// The assistant's client tools: what the agent may ask of the live editor (insert, inspect,
// edit, move and delete cells), with their inputs checked before anything changes.
import type { NotebookDispatch } from '../editor/state/notebook-action.ts';
import { isCellMode, type EditorNotebook } from '../editor/state/notebook-state.ts';
import { getNotebookContext } from '../editor/state/notebook-context.ts';

/** A tool call that the agent left to the client. */
export interface ClientToolCall {
  readonly toolCallId: string;
  readonly toolName: string;
  readonly input: unknown;
}

/** What a finished tool call reports back to the agent. */
export type ToolResult = { readonly output: unknown } | { readonly errorText: string };

/** What a cell's inspection yields, as the runtime page gives it. */
export interface CellInspection {
  readonly displays: unknown;
  readonly values: unknown;
}

/** What the tools need of the conversation; each member is read when a tool needs it. */
export interface ToolEnvironment {
  /** The notebook of the last render. */
  readonly notebook: () => EditorNotebook;
  readonly dispatch: NotebookDispatch;
  /** Waits for the user's decision on a cell-changing call. */
  readonly approve: (toolCallId: string) => Promise<boolean>;
  /** The signal that the call's inspection listens to. */
  readonly toolSignal: () => AbortSignal;
  /** Brings a cell into sight: the user sees where an inserted cell went. */
  readonly reveal: (cellId: number) => void;
}

/** How long a change is given to reach the runtime page before its cell is inspected. */
const inspectDelayMs = 50;

/** The failure for a tool name outside the client's tools; it goes to the agent as it is. */
const unknownToolText = 'unknown tool';

/** Runs one tool call to its end; never throws. */
export async function runClientTool(call: ClientToolCall, environment: ToolEnvironment): Promise<ToolResult> {
  const tool = Object.hasOwn(tools, call.toolName) ? tools[call.toolName as keyof typeof tools] : undefined;
  if (!tool) return { errorText: unknownToolText };
  try {
    return { output: await tool(toolInput(call.input), call.toolCallId, environment) };
  } catch (error) {
    return { errorText: String(error) };
  }
}

type Tool = (input: ToolInput, toolCallId: string, environment: ToolEnvironment) => Promise<unknown>;

const tools = {
  async insertCell(input, toolCallId, environment) {
    const mode = input.mode();
    const code = input.code();
    const beforeId = input.cellIdOrEnd('beforeCellId');
    writable(environment.notebook());
    await approved(environment, toolCallId);
    const signal = environment.toolSignal();
    const notebook = writable(environment.notebook());
    const id = predictCellId(notebook);
    environment.dispatch({ type: 'aiInsert', beforeId, mode, value: code, id });
    await delay(inspectDelayMs);
    environment.reveal(id);
    return { ...(await inspectCellOutput(environment.dispatch, id, signal)), cellId: id };
  },

  async inspectCell(input, _, environment) {
    const id = input.cellId('cellId');
    return inspectCellOutput(environment.dispatch, id, environment.toolSignal());
  },

  async editCell(input, toolCallId, environment) {
    const id = input.cellId('cellId');
    const mode = input.mode();
    const code = input.code();
    writable(environment.notebook());
    await approved(environment, toolCallId);
    existing(writable(environment.notebook()), id);
    const signal = environment.toolSignal();
    environment.dispatch({ type: 'aiEdit', id, mode, value: code });
    await delay(inspectDelayMs);
    return inspectCellOutput(environment.dispatch, id, signal);
  },

  // A move is not checked: one of a missing cell, or with no `beforeCellId` at all, moves
  // nothing and still answers true.
  async moveCell(input, _, environment) {
    const id = input.cellId('cellId');
    const beforeId = input.has('beforeCellId') ? input.cellIdOrEnd('beforeCellId') : undefined;
    writable(environment.notebook());
    environment.dispatch({ type: 'aiMove', id, beforeId });
    return true;
  },

  async deleteCell(input, toolCallId, environment) {
    const id = input.cellId('cellId');
    writable(environment.notebook());
    await approved(environment, toolCallId);
    // Deleting a cell that is already gone answers true, as a deletion that happened.
    writable(environment.notebook());
    environment.dispatch({ type: 'aiRemove', id });
    return true;
  },
} satisfies Record<string, Tool>;

async function approved(environment: ToolEnvironment, toolCallId: string): Promise<void> {
  if (!(await environment.approve(toolCallId))) throw new Error('user denied tool call');
}

function writable(notebook: EditorNotebook): EditorNotebook {
  if (notebook.readOnly) throw new Error('notebook is read-only');
  return notebook;
}

function existing(notebook: EditorNotebook, id: number): void {
  if (!notebook.cells.some((cell) => cell.id === id)) throw new Error('cell not found');
}

/** Reads a tool's input members, failing clearly on a member of the wrong kind. */
function toolInput(input: unknown) {
  const members: Record<string, unknown> = typeof input === 'object' && input !== null ? (input as Record<string, unknown>) : {};
  const cellId = (name: string): number => {
    const value = members[name];
    // Models now and then write a number as its digits.
    const id = typeof value === 'string' && /^[1-9][0-9]{0,15}$/.test(value) ? Number(value) : value;
    if (typeof id !== 'number' || !Number.isSafeInteger(id) || id < 1) throw new Error(`${name} must be a positive whole number`);
    return id;
  };
  return {
    mode(): string {
      const mode = members.mode;
      if (typeof mode !== 'string' || !isCellMode(mode)) throw new Error('unknown mode');
      return mode;
    },
    code(): string {
      if (typeof members.code !== 'string') throw new Error('code must be a string');
      return members.code;
    },
    cellId,
    /** A cell id, or null (the end of the notebook) when the member is null or absent. */
    has: (name: string): boolean => members[name] !== undefined,
    cellIdOrEnd: (name: string): number | null => (members[name] === null || members[name] === undefined ? null : cellId(name)),
  };
}

type ToolInput = ReturnType<typeof toolInput>;

const predictionCounts = new WeakMap<EditorNotebook, number>();

/**
 * The id the next insert reserves: one above the notebook's `maxCellId`, plus one for
 * every insert predicted against the same notebook state before the page renders again.
 */
export function predictCellId(notebook: EditorNotebook): number {
  const count = (predictionCounts.get(notebook) ?? 0) + 1;
  predictionCounts.set(notebook, count);
  return notebook.maxCellId + count;
}

/**
 * Asks the runtime page what a cell shows. Waits as long as the page takes, unless the
 * signal aborts first; fails while no runtime page is connected.
 */
export async function inspectCellOutput(dispatch: NotebookDispatch, id: number, signal: AbortSignal): Promise<CellInspection> {
  signal.throwIfAborted();
  const request = getNotebookContext(dispatch)?.workerRequest;
  if (!request) throw new Error('the runtime page is not connected');
  let stop = () => {};
  const aborted = new Promise<never>((_, reject) => {
    stop = () => reject(signal.reason);
    signal.addEventListener('abort', stop, { once: true });
  });
  try {
    const answer = await Promise.race([request({ type: 'inspect', id }), aborted]);
    return { displays: answer.displays, values: answer.values };
  } finally {
    signal.removeEventListener('abort', stop);
  }
}

function delay(ms: number): Promise<void> {
  return new Promise((resolve) => setTimeout(resolve, ms));
}
