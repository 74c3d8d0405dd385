// How values and errors look in a cell's output box: nodes as themselves, texts as
// text, errors in the error colour, tables read from Arrow or Parquet files as tables,
// anything else as a bounded structural print.
import { Inputs } from './builtins/inputs.ts';
import { isTable } from './builtins/tables.ts';

/** The element that a displayed value becomes; undefined shows nothing. */
export function renderValue(value: unknown): Node | null {
  if (value === undefined) return null;
  if (isNode(value)) return value;
  if (typeof value === 'string') {
    const span = document.createElement('span');
    span.className = 'qv-text';
    span.textContent = value;
    return span;
  }
  if (value instanceof Error) return renderError(value);
  if (isTable(value)) return Inputs.table(value);
  const pre = document.createElement('pre');
  pre.className = 'qv-inspect';
  pre.textContent = preview(value);
  return pre;
}

/** An error as the cell's output. */
export function renderError(error: unknown): HTMLElement {
  const div = document.createElement('div');
  div.className = 'qv-error';
  div.textContent = errorText(error);
  return div;
}

/** The text of an error: its message, named unless it is a plain Error. */
export function errorText(error: unknown): string {
  if (error instanceof Error || (typeof error === 'object' && error !== null && 'message' in error)) {
    const { name, message } = error as Error;
    return !name || name === 'Error' ? String(message) : `${name}: ${message}`;
  }
  return String(error);
}

/** A short structural print of a value, bounded in depth, items and length. */
export function preview(value: unknown, limit = 4096): string {
  return shorten(print(value, 0, new Set()), limit);
}

/** A text cut to at most `limit` characters, an ellipsis ending a cut one. */
export function shorten(text: string, limit: number): string {
  return text.length > limit ? `${text.slice(0, limit - 1)}…` : text;
}

const maxDepth = 3;
const maxItems = 30;

function print(value: unknown, depth: number, seen: Set<unknown>): string {
  switch (typeof value) {
    case 'string':
      return depth === 0 ? value : JSON.stringify(value.length > 200 ? `${value.slice(0, 200)}…` : value);
    case 'number':
      return Object.is(value, -0) ? '-0' : String(value);
    case 'bigint':
      return `${value}n`;
    case 'undefined':
      return 'undefined';
    case 'symbol':
      return value.toString();
    case 'function':
      return `ƒ ${value.name || ''}(${value.length ? '…' : ''})`;
    case 'boolean':
      return String(value);
  }
  if (value === null) return 'null';
  if (seen.has(value)) return '[circular]';
  if (value instanceof Date) return Number.isNaN(value.getTime()) ? 'Invalid Date' : value.toISOString();
  if (value instanceof RegExp) return String(value);
  if (value instanceof Error) return errorText(value);
  if (isNode(value)) return `<${value.nodeName.toLowerCase()}>`;
  if (value instanceof Promise) return 'Promise';
  seen.add(value);
  try {
    if (value instanceof Map) return collection(`Map(${value.size})`, [...value].map(([k, v]) => `${print(k, depth + 1, seen)} => ${print(v, depth + 1, seen)}`), depth, '{', '}');
    if (value instanceof Set) return collection(`Set(${value.size})`, [...value].map((v) => print(v, depth + 1, seen)), depth, '{', '}');
    if (ArrayBuffer.isView(value) && !(value instanceof DataView)) {
      const items = Array.from(value as unknown as ArrayLike<number>).slice(0, maxItems + 1).map(String);
      return collection(`${value.constructor.name}(${(value as unknown as ArrayLike<number>).length})`, items, depth, '[', ']');
    }
    if (value instanceof ArrayBuffer) return `ArrayBuffer(${value.byteLength})`;
    if (Array.isArray(value)) {
      const items = value.slice(0, maxItems + 1).map((v) => print(v, depth + 1, seen));
      return collection(`Array(${value.length})`, items, depth, '[', ']');
    }
    const keys = Object.keys(value as object);
    const name = Object.getPrototypeOf(value)?.constructor?.name;
    const label = name && name !== 'Object' ? `${name} ` : '';
    const items = keys.slice(0, maxItems + 1).map((k) => `${/^[$\w]+$/.test(k) ? k : JSON.stringify(k)}: ${print((value as Record<string, unknown>)[k], depth + 1, seen)}`);
    return collection(label.trim(), items, depth, '{', '}');
  } finally {
    seen.delete(value);
  }
}

function collection(label: string, items: string[], depth: number, open: string, close: string): string {
  if (depth >= maxDepth) return label || `${open}…${close}`;
  const shown = items.length > maxItems ? [...items.slice(0, maxItems), '…'] : items;
  return `${label ? `${label} ` : ''}${open}${shown.join(', ')}${close}`;
}

function isNode(value: unknown): value is Node {
  return typeof Node !== 'undefined' && value instanceof Node;
}
