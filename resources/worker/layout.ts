// The outputs laid out exactly under the editor's cell boxes: one centred column like
// the editor's, one block per cell in the editor's order, each block the output box
// and a spacer as tall as the cell's code editor (above or below, by the notebook's
// order), the blocks as far apart as the editor's boxes. Output heights are observed
// and reported so that the editor can size its boxes to match.
import { runtimeLayout } from '@quorvalent/notebook/runtime-layout';
import type { Order, Status } from '@quorvalent/notebook/runtime-protocol';
import type { CellOutput } from './runtime.ts';
import type { Reporter } from './reports.ts';
import { outputShown } from './first-output.ts';
import { outputChanged } from './outputs-drawn.ts';
import { renderError, renderValue } from './render.ts';

/** One cell's output box: what the graph draws into, and what it reports. */
export class OutputBox implements CellOutput {
  /** The element that holds the cell's output. */
  readonly element: HTMLDivElement;
  // Whether the current run has drawn nothing yet; its first drawing replaces the last run's.
  private fresh = false;

  constructor(readonly id: number, private readonly reporter: Reporter) {
    this.element = document.createElement('div');
    this.element.className = 'qv-output';
    this.element.dataset.id = String(id);
  }

  pending(): void {
    this.fresh = true;
    this.report('pending');
  }

  display(value: unknown): unknown {
    const node = renderValue(value);
    if (this.fresh) this.element.replaceChildren();
    this.fresh = false;
    if (node) this.element.append(node);
    outputChanged();
    return value;
  }

  fulfilled(value: unknown, display: boolean): void {
    if (display || this.fresh) {
      const node = display ? renderValue(value) : null;
      if (node) this.element.replaceChildren(node);
      else this.element.replaceChildren();
      outputChanged();
    }
    this.fresh = false;
    this.report('fulfilled');
  }

  rejected(error: unknown): void {
    this.fresh = false;
    this.element.replaceChildren(renderError(error));
    outputChanged();
    this.report('rejected');
  }

  private report(status: Status): void {
    this.reporter.status(this.id, status);
  }
}

interface Block {
  element: HTMLDivElement;
  output: OutputBox;
  spacer: HTMLDivElement;
  group?: Group;
  observer: Observer;
}

// Each size observer watches a few hundred output boxes: an observer with a changed box
// checks every box it watches at the next frame, so one observer of every box would
// check tens of thousands of them for each cell that runs.
interface Observer {
  observer: ResizeObserver;
  size: number;
}

// The blocks stand in groups of a few hundred, so that a change of one block has the
// engine walk its group and the list of groups rather than every block of a notebook
// that may hold tens of thousands: style, layout and painting each go over the
// children of what changed. A group has no box of its own (no margin, border or
// padding), so the blocks' margins collapse through it exactly as between siblings and
// the geometry stays the editor's. Each group is a stacking context, which gives it a
// paint layer of its own, so that the paint layers of the outputs (each a scroll box)
// hang in groups too.
interface Group {
  element: HTMLDivElement;
  size: number;
}

/** How many blocks a group gets when blocks are added at the end. */
const groupFill = 128;
/** A group that grows past this by inserts in its middle is split in two. */
const groupLimit = 2 * groupFill;

/** The column of cell blocks, in the editor's order. */
export class CellBlocks {
  /** The column element (append it to the body). */
  readonly element: HTMLDivElement;
  private readonly list: HTMLDivElement;
  private readonly blocks = new Map<number, Block>();
  private order: Order = 'worker';
  private readonly onResize: ResizeObserverCallback;
  private filling: Observer | undefined;

  constructor(private readonly reporter: Reporter) {
    this.element = document.createElement('div');
    this.element.className = 'qv-column';
    Object.assign(this.element.style, {
      maxWidth: `${runtimeLayout.columnMaxWidth}px`,
      margin: '0 auto',
      padding: `${runtimeLayout.columnTop}px ${runtimeLayout.columnPadding}px ${runtimeLayout.columnPadding}px`,
      boxSizing: 'border-box',
    });
    this.list = document.createElement('div');
    this.list.className = 'qv-cells';
    this.list.style.margin = `${runtimeLayout.cellGap}px 0`;
    this.element.append(this.list);
    this.onResize = (entries) => {
      for (const entry of entries) {
        const id = Number((entry.target as HTMLElement).dataset.id);
        if (!this.blocks.has(id)) continue;
        const height = entry.borderBoxSize?.[0]?.blockSize ?? entry.contentRect.height;
        this.reporter.resize(id, height);
        if (height > 0) outputShown();
      }
    };
  }

  /** Which side of the editor the outputs stand on; applies to every block. */
  setOrder(order: Order): void {
    this.order = order;
    for (const block of this.blocks.values()) this.arrange(block);
  }

  /** A new block before the cell `nextId` (at the end for null or an unknown id). */
  insert(id: number, nextId: number | null): OutputBox {
    this.remove(id);
    const element = document.createElement('div');
    element.className = 'qv-cell';
    element.style.margin = `${runtimeLayout.cellGap}px 0`;
    element.dataset.id = String(id);
    const spacer = document.createElement('div');
    spacer.className = 'qv-spacer';
    spacer.style.height = '0px';
    const block: Block = { element, output: new OutputBox(id, this.reporter), spacer, observer: this.observer() };
    this.arrange(block);
    this.blocks.set(id, block);
    this.place(block, nextId);
    block.observer.observer.observe(block.output.element);
    return block.output;
  }

  /** Moves a block before the cell `nextId` (to the end for null). */
  move(id: number, nextId: number | null): void {
    const block = this.blocks.get(id);
    if (block && nextId !== id) this.place(block, nextId);
  }

  remove(id: number): void {
    const block = this.blocks.get(id);
    if (!block) return;
    block.observer.observer.unobserve(block.output.element);
    if (--block.observer.size === 0 && block.observer !== this.filling) block.observer.observer.disconnect();
    this.leave(block);
    this.blocks.delete(id);
    this.reporter.forget(id);
  }

  /** The height of the cell's output box as laid out now, or undefined for an unknown cell. */
  outputHeight(id: number): number | undefined {
    const element = this.blocks.get(id)?.output.element;
    if (!element) return undefined;
    // Client rectangles are single-precision: a million pixels down the column they are
    // off by up to a quarter of a pixel, and the size observer's exact figure would then
    // follow as a second report. The computed height is exact to a ten-thousandth of a
    // pixel, and laid-out sizes are whole 64ths of a pixel.
    const height = parseFloat(getComputedStyle(element).height);
    return Number.isFinite(height) ? Math.round(height * 64) / 64 : element.getBoundingClientRect().height;
  }

  /** The height of the cell's code editor (0: none shown). */
  resize(id: number, height: number): void {
    const block = this.blocks.get(id);
    if (block) block.spacer.style.height = `${Math.max(0, Number(height) || 0)}px`;
  }

  clear(): void {
    for (const id of [...this.blocks.keys()]) this.remove(id);
  }

  output(id: number): OutputBox | undefined {
    return this.blocks.get(id)?.output;
  }

  private place(block: Block, nextId: number | null): void {
    const next = nextId === null ? undefined : this.blocks.get(nextId);
    if (next === block) return;
    this.leave(block);
    let group: Group;
    if (next?.group) {
      group = next.group;
      group.element.insertBefore(block.element, next.element);
    } else {
      const last = this.list.lastElementChild as GroupElement | null;
      group = last?.group && last.group.size < groupFill ? last.group : this.newGroup(null);
      group.element.append(block.element);
    }
    block.group = group;
    if (++group.size > groupLimit) this.split(group);
  }

  /** Takes the block out of its group, and the group out of the list once it is empty. */
  private leave(block: Block): void {
    const { group } = block;
    block.element.remove();
    if (!group) return;
    block.group = undefined;
    if (--group.size === 0) group.element.remove();
  }

  /** The observer for a new block: the one being filled, or a new one once it watches `groupFill` boxes. */
  private observer(): Observer {
    if (!this.filling || this.filling.size >= groupFill) this.filling = { observer: new ResizeObserver(this.onResize), size: 0 };
    this.filling.size++;
    return this.filling;
  }

  private newGroup(before: Element | null): Group {
    const element = document.createElement('div') as GroupElement;
    element.className = 'qv-group';
    element.style.isolation = 'isolate';
    const group = { element, size: 0 };
    element.group = group;
    this.list.insertBefore(element, before);
    return group;
  }

  /** Moves the second half of a full group's blocks into a new group after it. */
  private split(group: Group): void {
    const half = this.newGroup(group.element.nextElementSibling);
    const moved = [...group.element.children].slice(groupFill);
    half.element.append(...moved);
    for (const element of moved) this.blocks.get(Number((element as HTMLElement).dataset.id))!.group = half;
    half.size = moved.length;
    group.size -= moved.length;
  }

  private arrange(block: Block): void {
    if (this.order === 'editor') block.element.replaceChildren(block.spacer, block.output.element);
    else block.element.replaceChildren(block.output.element, block.spacer);
  }
}

type GroupElement = HTMLDivElement & { group?: Group };
