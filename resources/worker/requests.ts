// The editor's four requests about what the cells show: a title for the notebook,
// what a cell displays and holds (for the assistant), and exports of outputs. Every
// answer is structured-cloneable: texts, plain objects, numbers and blobs only.
import { csvFormat, csvFormatRows } from 'd3-dsv';
import { errorText, preview, shorten } from './render.ts';

/** What the requests read of a cell: its output element and its latest values. */
export interface CellView {
  element: HTMLElement;
  state: 'pending' | 'fulfilled' | 'rejected';
  values: ReadonlyMap<string, unknown>;
  error: unknown;
}

/** One drawn piece of a cell's output, as the assistant sees it. */
export interface DisplayInfo {
  type: 'text' | 'html' | 'svg' | 'image' | 'table' | 'error';
  content: string;
}

/** Longest text of one display or value in an "inspect" answer. */
const contentLimit = 4096;

/** The notebook's title from its first cell: its first heading, else its first line of text, else "Untitled". */
export function titleOf(cell: CellView | undefined): string {
  if (!cell || cell.state !== 'fulfilled') return 'Untitled';
  const heading = cell.element.querySelector('h1, h2, h3, h4, h5, h6');
  const text = squeeze(heading?.textContent ?? '') || firstLine(cell.element);
  return text || 'Untitled';
}

/** What a cell displays and the values it publishes. */
export function inspectCell(cell: CellView | undefined): { displays: DisplayInfo[]; values: Record<string, unknown> } {
  if (!cell) return { displays: [], values: {} };
  const displays = [...cell.element.childNodes].map(describe).filter((d): d is DisplayInfo => d !== null);
  const values: Record<string, unknown> = {};
  if (cell.state === 'rejected') values.error = errorText(cell.error);
  else for (const [name, value] of cell.values) values[name] = valuePreview(value);
  return { displays, values };
}

/** The export types that the outputs of these cells offer, each once. */
export function exportTypes(cells: readonly (CellView | undefined)[]): string[] {
  const types = new Set<string>();
  for (const cell of cells) for (const exported of exportsOf(cell)) types.add(exported.type);
  return [...types];
}

/** One blob per output of these cells in that type, with a proposed file name. */
export async function exportBlobs(cells: readonly { id: number; view: CellView | undefined }[], mimeType: string, notebookTitle: string): Promise<{ title: string; blob: Blob }[]> {
  // The slug library builds its tables as it loads, tens of milliseconds that the page's
  // start would wait for: it loads with the first export.
  const { default: slugify } = await import('@sindresorhus/slugify');
  const slug = slugify(notebookTitle) || 'notebook';
  const blobs: { title: string; blob: Blob }[] = [];
  for (const { id, view } of cells) {
    const matching = exportsOf(view).filter((e) => e.type === mimeType);
    for (const [i, exported] of matching.entries()) {
      const suffix = matching.length > 1 ? `-${i + 1}` : '';
      blobs.push({ title: `${slug}-${id}${suffix}.${extensions[mimeType] ?? 'bin'}`, blob: await exported.blob() });
    }
  }
  return blobs;
}

const extensions: Readonly<Record<string, string>> = {
  'image/svg+xml': 'svg', 'image/png': 'png', 'text/csv': 'csv', 'text/html': 'html', 'text/plain': 'txt',
};

interface Exported {
  type: string;
  blob: () => Promise<Blob>;
}

function exportsOf(cell: CellView | undefined): Exported[] {
  if (!cell || cell.state !== 'fulfilled') return [];
  const out: Exported[] = [];
  const root = cell.element;
  for (const svg of root.querySelectorAll('svg')) {
    if (svg.parentElement?.closest('svg')) continue;
    out.push({ type: 'image/svg+xml', blob: async () => new Blob([serializeSvg(svg)], { type: 'image/svg+xml' }) });
  }
  for (const visual of root.querySelectorAll('canvas, img')) {
    out.push({ type: 'image/png', blob: () => pngOf(visual as HTMLCanvasElement | HTMLImageElement) });
  }
  for (const table of root.querySelectorAll('.qv-table')) {
    const data = (table as HTMLElement & { value?: unknown }).value;
    out.push({ type: 'text/csv', blob: async () => new Blob([csvOf(data)], { type: 'text/csv' }) });
  }
  if (root.firstElementChild) out.push({ type: 'text/html', blob: async () => new Blob([root.innerHTML], { type: 'text/html' }) });
  const text = root.innerText.trim();
  if (text) out.push({ type: 'text/plain', blob: async () => new Blob([text], { type: 'text/plain' }) });
  return out;
}

function describe(node: ChildNode): DisplayInfo | null {
  if (node.nodeType === Node.TEXT_NODE) return node.textContent ? { type: 'text', content: cut(node.textContent) } : null;
  if (!(node instanceof Element)) return null;
  if (node.classList.contains('qv-error')) return { type: 'error', content: cut(node.textContent ?? '') };
  if (node.classList.contains('qv-table')) return { type: 'table', content: cut(csvOf((node as Element & { value?: unknown }).value)) };
  if (node.localName === 'svg') return { type: 'svg', content: cut(serializeSvg(node as SVGSVGElement)) };
  if (node.localName === 'img') return { type: 'image', content: cut((node as HTMLImageElement).src) };
  if (node.localName === 'canvas') return { type: 'image', content: `canvas ${(node as HTMLCanvasElement).width}×${(node as HTMLCanvasElement).height}` };
  if (node.classList.contains('qv-text') || node.classList.contains('qv-inspect')) return { type: 'text', content: cut(node.textContent ?? '') };
  return { type: 'html', content: cut(node.outerHTML) };
}

function valuePreview(value: unknown): unknown {
  const type = value === null ? 'null' : Array.isArray(value) ? 'array' : value instanceof Node ? 'element' : typeof value;
  const result: Record<string, unknown> = { type, preview: preview(value instanceof Node ? (value as Element).outerHTML ?? value.textContent : value, contentLimit) };
  if (Array.isArray(value)) result.length = value.length;
  return result;
}

function csvOf(data: unknown): string {
  if (!Array.isArray(data)) return '';
  if (data.every(Array.isArray)) return csvFormatRows(data as unknown[][]);
  const columns = (data as { columns?: string[] }).columns;
  return csvFormat(data as object[], Array.isArray(columns) ? columns : undefined);
}

function serializeSvg(svg: Element): string {
  const copy = svg.cloneNode(true) as Element;
  if (!copy.getAttribute('xmlns')) copy.setAttribute('xmlns', 'http://www.w3.org/2000/svg');
  return new XMLSerializer().serializeToString(copy);
}

async function pngOf(element: HTMLCanvasElement | HTMLImageElement): Promise<Blob> {
  let canvas = element as HTMLCanvasElement;
  if (element instanceof HTMLImageElement) {
    canvas = document.createElement('canvas');
    canvas.width = element.naturalWidth;
    canvas.height = element.naturalHeight;
    canvas.getContext('2d')!.drawImage(element, 0, 0);
  }
  return new Promise((resolve, reject) => canvas.toBlob((blob) => (blob ? resolve(blob) : reject(new Error('Unable to export the image'))), 'image/png'));
}

function firstLine(element: HTMLElement): string {
  for (const line of element.innerText.split('\n')) {
    const text = squeeze(line);
    if (text) return text;
  }
  return '';
}

function squeeze(text: string): string {
  return text.replace(/\s+/g, ' ').trim();
}

function cut(text: string): string {
  return shorten(text, contentLimit);
}
