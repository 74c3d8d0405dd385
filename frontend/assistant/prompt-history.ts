// The history of the prompts sent from the assistant's prompt box, browsed with the
// arrow keys like a shell's. One history per page: it outlives the chat views of the
// window and is never stored.
import { createKeyHandler } from '../editor/keys/key-chords.ts';

/** What the history keys need of the prompt box's owner. */
export interface PromptHistoryContext {
  readonly setInput: (text: string) => void;
}

export interface PromptHistory {
  /** The prompts sent, oldest first, and while browsing one more: the unsent slot. */
  readonly entries: string[];
  /** -1 while not browsing, else the index of the entry shown in the prompt box. */
  cursor: number;
  /** The ArrowUp and ArrowDown rows; a truthy result means the key was handled. */
  readonly keys: (context: PromptHistoryContext, event: KeyboardEvent) => unknown;
  /** Records a sent prompt and ends browsing. */
  readonly remember: (text: string) => void;
}

/** A history of its own; the page uses `promptHistory`. */
export function createPromptHistory(): PromptHistory {
  const history: PromptHistory = {
    entries: [],
    cursor: -1,
    keys: createKeyHandler<PromptHistoryContext>([
      ['ArrowUp', (context, event) => back(history, context, event)],
      ['ArrowDown', (context, event) => forward(history, context, event)],
    ]),
    remember(text) {
      // The unsent slot is dropped: the text it kept is the one being sent.
      if (history.cursor !== -1) history.entries.pop();
      history.entries.push(text);
      history.cursor = -1;
    },
  };
  return history;
}

function back(history: PromptHistory, { setInput }: PromptHistoryContext, event: KeyboardEvent): boolean {
  const box = event.target as HTMLTextAreaElement;
  if (box.selectionStart !== 0 || box.selectionEnd !== 0) return false;
  const { entries } = history;
  if (history.cursor === -1) {
    entries.push(box.value);
    history.cursor = entries.length - 1;
  }
  if (history.cursor <= 0) return false;
  if (history.cursor === entries.length - 1) entries[history.cursor] = box.value;
  history.cursor -= 1;
  setInput(entries[history.cursor]);
  // After the new text is in, so that the next ArrowUp goes on browsing.
  requestAnimationFrame(() => box.setSelectionRange(0, 0));
  return true;
}

function forward(history: PromptHistory, { setInput }: PromptHistoryContext, event: KeyboardEvent): boolean {
  const box = event.target as HTMLTextAreaElement;
  const end = box.value.length;
  if (box.selectionStart !== end || box.selectionEnd !== end) return false;
  if (history.cursor < 0 || history.cursor === history.entries.length - 1) return false;
  history.cursor += 1;
  setInput(history.entries[history.cursor]);
  return true;
}

/** The page's prompt history. */
export const promptHistory = createPromptHistory();
export const promptHistoryKeys = promptHistory.keys;
export const rememberPrompt = promptHistory.remember;
