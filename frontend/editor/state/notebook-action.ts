// The action objects of the notebook store: a text `type` and the fields of that type.
// Components dispatch these; `notebookReducer` applies them.
import type { EditorState } from '@codemirror/state';
import type { EditorCellInit, NotebookFile } from './notebook-state.ts';

/** A snapshot of a code editor: its document and selection. */
export type CellEditorState = EditorState;

/** Snapshots of every open code editor by cell id (`getEditorStates`). */
export type CellEditorStates = ReadonlyMap<number, CellEditorState>;

/** Fields a new cell may be given by an insert action. */
export type NewCellFields = Omit<EditorCellInit, 'id'>;

type Action<T extends string, F = unknown> = { readonly type: T } & F;
type ById = { readonly id: number };
type WithState = { readonly id: number; readonly state: CellEditorState };
type WithStates = { readonly states: CellEditorStates };

// The assistant panel and its tools.
export type AiShowAction = Action<'aiShow'>;
export type AiHideAction = Action<'aiHide'>;
export type AiToggleAction = Action<'aiToggle'>;
/** `id`: the id the assistant reserved for the new cell; used when it is above `maxCellId`. */
export type AiInsertAction = Action<'aiInsert', { readonly beforeId?: number | null; readonly mode?: string; readonly value?: string; readonly id?: number }>;
export type AiEditAction = Action<'aiEdit', { readonly id: number; readonly mode?: string; readonly value: string }>;
export type AiMoveAction = Action<'aiMove', { readonly id: number; readonly beforeId?: number | null }>;
export type AiRemoveAction = Action<'aiRemove', ById>;

// The chat (part of the store; not dispatched by the desktop editor).
export type ChatAppendAction = Action<'chatAppend', NewCellFields>;
export type ChatAppendFilesAction = Action<'chatAppendFiles', { readonly files: readonly NotebookFile[] }>;
export type ChatStreamAction = Action<
  'chatStream',
  { readonly id: number; readonly mode?: string; readonly text?: string; readonly summary?: string; readonly commit?: boolean }
>;

// Running and editing.
export type AttachFilesAction = Action<'attachFiles', { readonly files: readonly NotebookFile[] }>;
export type AutoeditedAction = Action<'autoedited', ById>;
export type AutoselectedAction = Action<'autoselected', ById>;
export type CacheDateAction = Action<'cacheDate', { readonly id: number; readonly date: Date }>;
export type CommitAction = Action<'commit', WithState>;
export type DatabaseAction = Action<'database', { readonly id: number; readonly database: string }>;
export type DirtyAction = Action<'dirty', WithState>;
export type DuplicateDownAction = Action<'duplicateDown', { readonly id: number; readonly state?: CellEditorState }>;
export type DuplicateUpAction = Action<'duplicateUp', { readonly id: number; readonly state?: CellEditorState }>;
export type EditorResizeAction = Action<'editorResize', { readonly id: number; readonly height?: number }>;
export type FormatAction = Action<'format', { readonly id: number; readonly format: string }>;
export type HideAction = Action<'hide', ById>;
export type HoverAction = Action<'hover', { readonly id: number | null }>;
export type InsertAfterAction = Action<'insertAfter', { readonly id?: number | null } & NewCellFields>;
export type InsertAfterFocusAction = Action<'insertAfterFocus', NewCellFields>;
export type InsertBeforeAction = Action<'insertBefore', { readonly id?: number | null } & NewCellFields>;
export type InsertBeforeFocusAction = Action<'insertBeforeFocus', NewCellFields>;
export type MergeDownAction = Action<'mergeDown', WithState>;
export type MergeUpAction = Action<'mergeUp', WithState>;
export type ModeAction = Action<'mode', { readonly id: number; readonly mode: string; readonly state?: CellEditorState }>;
export type MoveDownAction = Action<'moveDown', ById>;
export type MoveUpAction = Action<'moveUp', ById>;
export type OutputAction = Action<'output', { readonly id: number; readonly output?: string }>;
export type PinAction = Action<'pin', ById>;
export type RemoveAction = Action<'remove', ById>;
export type SaveAction = Action<'save'>;
export type UnsaveAction = Action<'unsave'>;
export type SplitDownAction = Action<'splitDown', WithState>;
export type SplitUpAction = Action<'splitUp', WithState>;
export type ThemeAction = Action<'theme', { readonly theme: string }>;
export type TitleAction = Action<'title', { readonly title: string }>;
export type WorkerResizeAction = Action<'workerResize', { readonly resizes: Iterable<readonly [number, number]> }>;
export type WorkerStatusAction = Action<'workerStatus', { readonly statuses: Iterable<readonly [number, string]> }>;

// Focus and selection.
export type FocusAction = Action<'focus', { readonly id: number | null }>;
export type FocusUpAction = Action<'focusUp', ById>;
export type FocusDownAction = Action<'focusDown', ById>;
export type FocusFirstAction = Action<'focusFirst'>;
export type FocusLastAction = Action<'focusLast'>;
export type FocusSelectionAction = Action<'focusSelection'>;
export type FocusUndoAction = Action<'focusUndo'>;
export type SelectAction = Action<'select', ById>;
export type SelectAllAction = Action<'selectAll'>;
export type SelectNoneAction = Action<'selectNone'>;
export type SelectionDuplicateDownAction = Action<'selectionDuplicateDown', WithStates>;
export type SelectionDuplicateUpAction = Action<'selectionDuplicateUp', WithStates>;
export type SelectionFocusAction = Action<'selectionFocus', { readonly id: number | null }>;
export type SelectionFocusDownAction = Action<'selectionFocusDown', { readonly select?: boolean }>;
export type SelectionFocusUpAction = Action<'selectionFocusUp', { readonly select?: boolean }>;
export type SelectionFocusSelectAction = Action<'selectionFocusSelect'>;
export type SelectionHideAction = Action<'selectionHide'>;
export type SelectionMoveDownAction = Action<'selectionMoveDown'>;
export type SelectionMoveUpAction = Action<'selectionMoveUp'>;
export type SelectionPinAction = Action<'selectionPin'>;
export type SelectionRemoveAction = Action<'selectionRemove'>;
export type SelectionRunAction = Action<'selectionRun', WithStates>;

/** Every action of the notebook store (65 types). */
export type NotebookAction =
  | AiShowAction | AiHideAction | AiToggleAction | AiInsertAction | AiEditAction | AiMoveAction | AiRemoveAction
  | ChatAppendAction | ChatAppendFilesAction | ChatStreamAction
  | AttachFilesAction | AutoeditedAction | AutoselectedAction | CacheDateAction | CommitAction | DatabaseAction
  | DirtyAction | DuplicateDownAction | DuplicateUpAction | EditorResizeAction
  | FocusAction | FocusUpAction | FocusDownAction | FocusFirstAction | FocusLastAction | FocusSelectionAction | FocusUndoAction
  | FormatAction | HideAction | HoverAction
  | InsertAfterAction | InsertAfterFocusAction | InsertBeforeAction | InsertBeforeFocusAction
  | MergeDownAction | MergeUpAction | ModeAction | MoveDownAction | MoveUpAction | OutputAction | PinAction | RemoveAction
  | SaveAction | UnsaveAction
  | SelectAction | SelectAllAction | SelectNoneAction
  | SelectionDuplicateDownAction | SelectionDuplicateUpAction | SelectionFocusAction | SelectionFocusDownAction
  | SelectionFocusUpAction | SelectionFocusSelectAction | SelectionHideAction | SelectionMoveDownAction
  | SelectionMoveUpAction | SelectionPinAction | SelectionRemoveAction | SelectionRunAction
  | SplitDownAction | SplitUpAction | ThemeAction | TitleAction | WorkerResizeAction | WorkerStatusAction;

/** The `type` texts of all actions. */
export type NotebookActionType = NotebookAction['type'];

/** The action of one type. */
export type NotebookActionOf<T extends NotebookActionType> = Extract<NotebookAction, { readonly type: T }>;

/** A dispatch function of the notebook store. */
export type NotebookDispatch = (action: NotebookAction) => void;
