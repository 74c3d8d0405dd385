// Positions of cell faults. A fault found in generated text (compiled TypeScript, a
// template expression, an edited dialect import) is reported at the place of the cell's
// own source it came from, or without a position when it came from no such place.
import * as acorn from 'acorn';

/** The offsets at which the lines of a text start; a line break is CR LF, CR, LF, U+2028 or U+2029. */
export function lineStarts(text: string): number[] {
  const starts = [0];
  for (const match of text.matchAll(/\r\n?|[\n\u2028\u2029]/g)) starts.push(match.index + match[0].length);
  return starts;
}

/** The message with " (line:column)" of `offset` in `source`, the line counted from 1 and the column from 0. */
export function messageAt(message: string, source: string, offset: number): string {
  const { line, column } = acorn.getLineInfo(source, offset);
  return `${message} (${line}:${column})`;
}

/**
 * A SyntaxError of `generated` reported against `source`: the " (line:column)" that
 * ends its message is moved to the source offset `toSource` gives, or dropped when it
 * gives none. Any other error is returned as it is.
 */
export function relocateError(
  error: unknown,
  generated: string,
  source: string,
  toSource: (offset: number) => number | undefined,
): unknown {
  if (!(error instanceof SyntaxError)) return error;
  const match = /^([^]*) \((\d+):(\d+)\)$/.exec(error.message);
  if (match === null) return error;
  const [, message, line, column] = match;
  const starts = lineStarts(generated);
  const lineIndex = Number(line) - 1;
  const offset = lineIndex < starts.length ? starts[lineIndex] + Number(column) : undefined;
  const sourceOffset = offset === undefined ? undefined : toSource(offset);
  const valid = sourceOffset !== undefined && sourceOffset >= 0 && sourceOffset <= source.length;
  return new SyntaxError(valid ? messageAt(message, source, sourceOffset) : message);
}
