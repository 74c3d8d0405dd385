// Big notebooks for the runtime page, sent as the editor sends a notebook that opens:
// slices of at most 200 new cells, one "update" per task, each slice inserted from its
// last cell to its first before the cells already there.
import { expression, insert, named, template } from './cells.ts';

/** The most cells one update of the editor adds. */
export const sliceSize = 200;

/** Ids of the cells with a known part in a generated notebook. */
export interface ScaleNotebook {
  /** The "update" messages' action lists, in the order they are sent. */
  slices: unknown[][];
  /** Every cell id, in the notebook's order. */
  ids: number[];
  /** The two cells that read each other. */
  cycle: [number, number];
  /** The last cell, which reads a name that one of the first cells defines. */
  late: { id: number; shows: string };
}

/**
 * A notebook of `count` cells (at least 20): Markdown, HTML, small JavaScript
 * expressions, named cells and cells that read them, a cycle of two cells far apart, and
 * a last cell that reads a name defined at the very start. JavaScript cells have a code
 * editor 44 px tall, as the editor reports for a one-line editor.
 */
export function scaleNotebook(count: number): ScaleNotebook {
  const cycle: [number, number] = [5, Math.floor(count / 2) + 5];
  const late = { id: count, shows: String(8 * 3) };
  const cells: { id: number; action: ReturnType<typeof insert>; editor?: number }[] = [];
  for (let id = 1; id <= count; id++) {
    if (id === cycle[0]) cells.push({ id, action: insert(id, named('ping', 'pong + 1', ['pong']), null, 'qvjs') });
    else if (id === cycle[1]) cells.push({ id, action: insert(id, named('pong', 'ping + 1', ['ping']), null, 'qvjs') });
    else if (id === late.id) cells.push({ id, action: insert(id, expression('v8 * 3', ['v8'])), editor: 44 });
    else {
      switch (id % 10) {
        case 0: case 1: case 2: case 3:
          cells.push({ id, action: insert(id, template('md', `## Note ${id}\n\nSome *text* and a [link](https://example.com/${id}).`), null, 'md') });
          break;
        case 7:
          cells.push({ id, action: insert(id, template('html', `<b>${id}</b> in <i>bold</i>`), null, 'html') });
          break;
        case 8:
          cells.push({ id, action: insert(id, named(`v${id}`, String(id)), null, 'qvjs') });
          break;
        case 9:
          cells.push({ id, action: insert(id, expression(`v${id - 1} + 1`, [`v${id - 1}`])), editor: 44 });
          break;
        default:
          cells.push({ id, action: insert(id, expression(`${id} * 2`)), editor: 44 });
      }
    }
  }
  const slices: unknown[][] = [];
  for (let start = 0; start < count; start += sliceSize) {
    const slice = cells.slice(start, start + sliceSize);
    const actions: unknown[] = [];
    for (let k = slice.length - 1; k >= 0; k--) actions.push({ ...slice[k].action, nextId: slice[k + 1]?.id ?? null });
    for (const { id, editor } of slice) if (editor) actions.push({ type: 'resize', id, height: editor });
    slices.push(actions);
  }
  return { slices, ids: cells.map((c) => c.id), cycle, late };
}

/** What the host page measured while feeding slices. */
export interface FeedTimes {
  /** For each slice, the time from its post to the host's next task, in ms. */
  slices: number[];
  /** From the first post to the last slice's next task, in ms. */
  total: number;
}

/**
 * Runs in the host page: posts each slice to the frame in a task of its own, as the
 * editor's timer does, and times each until the host's next task runs.
 */
export function feedInHost([slices, origin]: [unknown[][], string]): Promise<FeedTimes> {
  const frame = (document.getElementById('frame') as HTMLIFrameElement).contentWindow!;
  const times: number[] = [];
  const start = performance.now();
  return new Promise((resolve) => {
    let k = 0;
    const next = () => {
      if (k === slices.length) return resolve({ slices: times, total: performance.now() - start });
      const posted = performance.now();
      frame.postMessage({ type: 'update', actions: slices[k++] }, origin);
      setTimeout(() => {
        times.push(performance.now() - posted);
        next();
      }, 0);
    };
    next();
  });
}
