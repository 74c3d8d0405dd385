// Saving one exported output on the desktop: the shell's save dialog proposes a file name,
// and the blob's bytes are written where the user chose. The runtime page, which runs
// notebook code, proposes the name, so it is reduced to a plain file name first; the
// dialog then starts in the Downloads folder.
import mime from 'mime/lite';
import { message, save as saveDialog, writeFile, type DialogFilter } from '../../shared/shell/index.ts';

/** One export as the runtime page hands it over. */
export interface ExportFile {
  readonly title: string;
  readonly blob: Blob;
}

/** The shell services an export save uses; tests pass their own. */
export interface ExportShell {
  readonly saveDialog: typeof saveDialog;
  readonly writeFile: typeof writeFile;
  readonly message: typeof message;
}

const desktopShell: ExportShell = { saveDialog, writeFile, message };

/** The first extension the standard type table lists for the type (parameters and case ignored). */
export function exportExtension(mimeType: string): string | undefined {
  return mime.getExtension(mimeType) || undefined;
}

/** The save dialog's filter for the type: one, named after the type, when an extension is known. */
export function exportFilters(mimeType: string): DialogFilter[] {
  const extension = exportExtension(mimeType);
  return extension === undefined ? [] : [{ name: mimeType, extensions: [extension] }];
}

/** Longest proposed name in UTF-8 bytes, well inside the 255 that file systems allow. */
export const maxExportNameBytes = 200;

/**
 * A plain file name from a proposed title: its last path segment, without control,
 * direction-override or separator characters, at most `maxExportNameBytes` long (the
 * extension kept); "export" (with the type's extension) when nothing usable is left.
 */
export function exportFileName(title: string, mimeType = ''): string {
  const segment = title.split(/[/\\]/).pop() ?? '';
  const name = segment.replace(unsafeCharacters, '').trim();
  if (name === '' || name === '.' || name === '..') {
    const extension = exportExtension(mimeType);
    return extension === undefined ? 'export' : `export.${extension}`;
  }
  return truncateName(name, maxExportNameBytes);
}

/**
 * Saves one export: the dialog proposes the name (with a filter for the type's extension),
 * a cancel saves nothing, otherwise the blob's bytes are written to the chosen path. A
 * failed write is shown to the user and rethrown, so the caller saves no further entries.
 */
export async function saveExport({ title, blob }: ExportFile, shell: ExportShell = desktopShell): Promise<void> {
  const filters = exportFilters(blob.type);
  const path = await shell.saveDialog({ defaultPath: exportFileName(title, blob.type), ...(filters.length > 0 ? { filters } : {}) });
  if (path === null) return;
  try {
    await shell.writeFile(path, new Uint8Array(await blob.arrayBuffer()));
  } catch (error) {
    console.error('export: could not write', path, error);
    await shell.message(`The export could not be saved to ${path}: ${String(error)}`, { title: 'Export failed', kind: 'error' }).catch(() => {});
    throw error;
  }
}

// C0 and C1 controls, and the bidirectional overrides that can disguise an extension.
const unsafeCharacters = /[\u0000-\u001f\u007f-\u009f\u061c\u200e\u200f\u202a-\u202e\u2066-\u2069]/g;

function truncateName(name: string, maxBytes: number): string {
  const encoder = new TextEncoder();
  if (encoder.encode(name).length <= maxBytes) return name;
  const dot = name.lastIndexOf('.');
  const extension = dot > 0 && name.length - dot <= 16 ? name.slice(dot) : '';
  const budget = maxBytes - encoder.encode(extension).length;
  let stem = '';
  let bytes = 0;
  for (const character of name.slice(0, name.length - extension.length)) {
    const size = encoder.encode(character).length;
    if (bytes + size > budget) break;
    stem += character;
    bytes += size;
  }
  return stem + extension;
}
