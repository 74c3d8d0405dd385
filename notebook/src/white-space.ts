// The character rules shared by the text helpers and the file format (not exported
// from the package): white space is ECMAScript's WhiteSpace and LineTerminator sets,
// spelled out so that a newer Unicode table in the engine cannot change it, and a line
// break is CR LF, a lone CR or a lone LF.

export const whiteSpaceClass = '[\\t\\n\\v\\f\\r \\u00a0\\u1680\\u2000-\\u200a\\u2028\\u2029\\u202f\\u205f\\u3000\\ufeff]';

const lineBreak = /\r\n|\r|\n/;

const blank = new RegExp(`^${whiteSpaceClass}*$`);

export function isBlankText(text: string): boolean {
  return blank.test(text);
}

export function splitLines(text: string): string[] {
  return text.split(lineBreak);
}
