// The messages between the editor page and the runtime page, both ways, and the checks
// that a receiver applies to what arrives. The two pages are of different origins: each
// side trusts a message for nothing beyond what these checks establish.
import type { TranspiledCell } from './transpile-cell.ts';

/** The fields of a cell's transpiled form that "insert" and "modify" carry. */
export const transpiledFields = ['body', 'inputs', 'outputs', 'output', 'autodisplay', 'autoview', 'automutable'] as const satisfies readonly (keyof TranspiledCell)[];

/** A cell's form for the runtime page: its transpiled form, or a fallback that holds only a body. */
export type RuntimeCellForm = TranspiledCell | { readonly body: string };

/** A cell as the runtime page defines it: the transpiled form with every flag present. */
export type CellDefinition = Omit<TranspiledCell, 'autoview' | 'automutable'> & Required<Pick<TranspiledCell, 'autoview' | 'automutable'>>;

/** Which side of a cell's code editor its output stands on. */
export type Order = 'worker' | 'editor';

/** The evaluation states that the runtime page reports for a cell. */
export type Status = 'pending' | 'fulfilled' | 'rejected';

/** One element of an "update" message's `actions`; `File` is the notebook's attached-file type. */
export type UpdateAction<File = unknown> =
  | { readonly type: 'remove'; readonly id: number }
  | ({ readonly type: 'insert'; readonly id: number; readonly nextId: number | null; readonly mode: string; readonly author?: string } & RuntimeCellForm)
  | ({ readonly type: 'modify'; readonly id: number } & RuntimeCellForm)
  | { readonly type: 'move'; readonly id: number; readonly nextId: number | null }
  | { readonly type: 'detachFile'; readonly file: File }
  | { readonly type: 'attachFile'; readonly file: File }
  | { readonly type: 'resize'; readonly id: number; readonly height: number }
  | { readonly type: 'theme'; readonly theme: string };

/** The editor's message that carries them. */
export type UpdateMessage<File = unknown> = {
  readonly type: 'update';
  readonly actions: readonly UpdateAction<File>[];
};

/** The requests of the editor page; each answer repeats the request's `key`. */
export type RuntimeRequest =
  | { readonly type: 'retitle'; readonly key: string; readonly id?: number }
  | { readonly type: 'inspect'; readonly key: string; readonly id: number }
  | { readonly type: 'findExports'; readonly key: string; readonly ids: readonly number[] }
  | { readonly type: 'getExports'; readonly key: string; readonly ids: readonly number[]; readonly mimeType: string };

/** The editor page's answer to a "query" or "interpret" of the runtime page. */
export type RunAnswer = { readonly type: 'query' | 'interpret'; readonly id: number } & ({ readonly success: true } | { readonly error: string });

/** Messages that the editor page sends. */
export type EditorMessage =
  | { readonly type: 'hello' }
  | { readonly type: 'init'; readonly order?: Order; readonly root?: string; readonly proxy?: string }
  | UpdateMessage
  | { readonly type: 'reload' }
  | RuntimeRequest
  | RunAnswer;

/** The runtime page's report of output heights and evaluation states, as [cell id, value] pairs. */
export type PageUpdateMessage = {
  readonly type: 'update';
  readonly resizes?: readonly (readonly [number, number])[];
  readonly statuses?: readonly (readonly [number, Status])[];
};

/** Messages that the runtime page sends of its own accord. */
export type RuntimePageMessage =
  | { readonly type: 'hello' | 'escape' | 'focusFirst' | 'focusLast' }
  | { readonly type: 'open'; readonly href: string }
  | { readonly type: 'scroll'; readonly top: number; readonly left: number }
  | { readonly type: 'query'; readonly id: number; readonly database: string; readonly strings: readonly string[]; readonly params: readonly unknown[] }
  | { readonly type: 'cacheDate'; readonly id: number; readonly date: Date }
  | { readonly type: 'interpret'; readonly id: number; readonly cellId: number }
  | PageUpdateMessage
  | { readonly type: 'background'; readonly color: string };

/** The types of `RuntimePageMessage`; a message of any other type that has a key answers a request. */
export const runtimePageMessageTypes: ReadonlySet<string> = new Set<RuntimePageMessage['type']>([
  'hello', 'escape', 'focusFirst', 'focusLast', 'open', 'scroll', 'query', 'cacheDate', 'interpret', 'update', 'background',
]);

/** A message as it arrives from the other page: a text type, every other field unchecked. */
export interface ReceivedMessage {
  readonly type: string;
  readonly [field: string]: unknown;
}

/** Whether posted data is a message of the protocol at all: an object with a text `type`. */
export function isProtocolMessage(data: unknown): data is ReceivedMessage {
  return typeof data === 'object' && data !== null && typeof (data as { type?: unknown }).type === 'string';
}

/** Whether a received message answers a request: not one of the runtime page's own types, and it has a key. */
export function isRequestAnswer(message: ReceivedMessage): message is ReceivedMessage & { readonly key: string } {
  return !runtimePageMessageTypes.has(message.type) && typeof message.key === 'string';
}

/** Whether a value is a number that positions, sizes and ids can be: finite. */
export function isFiniteNumber(value: unknown): value is number {
  return typeof value === 'number' && Number.isFinite(value);
}

/** Whether a value is the `resizes` of a `PageUpdateMessage`. */
export function isResizeList(value: unknown): value is [number, number][] {
  return isPairList(value, isFiniteNumber);
}

/** Whether a value is the `statuses` of a `PageUpdateMessage`; a status the editor does not know counts as running. */
export function isStatusList(value: unknown): value is [number, string][] {
  return isPairList(value, (status) => typeof status === 'string');
}

/**
 * The definition of a cell from the fields of an "insert" or "modify": a field of the
 * wrong kind counts as absent, a missing body as a cell that does nothing.
 */
export function cellDefinition(fields: { readonly [field in (typeof transpiledFields)[number]]?: unknown }): CellDefinition {
  const names = (value: unknown) => (Array.isArray(value) ? value.filter((name): name is string => typeof name === 'string') : undefined);
  return {
    body: typeof fields.body === 'string' ? fields.body : '() => {}',
    inputs: names(fields.inputs) ?? [],
    outputs: names(fields.outputs),
    output: typeof fields.output === 'string' && fields.output ? fields.output : undefined,
    autodisplay: fields.autodisplay === true,
    autoview: fields.autoview === true,
    automutable: fields.automutable === true,
  };
}

function isPairList(value: unknown, isValue: (v: unknown) => boolean): boolean {
  return Array.isArray(value) && value.every((pair) => Array.isArray(pair) && pair.length === 2 && isFiniteNumber(pair[0]) && isValue(pair[1]));
}
