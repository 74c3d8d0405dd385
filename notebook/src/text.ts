// Moving between plain text and code-editor documents.
import { EditorState, Text } from '@codemirror/state';
import { isBlankText, splitLines } from './white-space.ts';

/** The code editor's document of a text: one line per piece between CR LF, CR or LF breaks. */
export function toEditorText(text: string): Text {
  return Text.of(splitLines(text));
}

/** A default editor state holding `toEditorText(text)`, with the cursor at the start. */
export function toEditorState(text: string): EditorState {
  return EditorState.create({ doc: toEditorText(text) });
}

/** True when the text, or the document's text, is empty or only white space and line breaks. */
export function isBlank(text: string | Text): boolean {
  if (typeof text === 'string') return isBlankText(text);
  for (const line of text.iterLines()) if (!isBlankText(line)) return false;
  return true;
}
