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
    return value;
  }

  fulfilled(value: unknown, display: boolean): void {
    if (display) {
      const node = renderValue(value);
      if (node) this.element.replaceChildren(node);
      else this.element.replaceChildren();
    } else if (this.fresh) this.element.replaceChildren();
    this.fresh = false;
    this.report('fulfilled');
  }

  rejected(error: unknown): void {
    this.fresh = false;
    this.element.replaceChildren(renderError(error));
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
}

/** The column of cell blocks, in the editor's order. */
export class CellBlocks {
  /** The column element (append it to the body). */
  readonly element: HTMLDivElement;
  private readonly list: HTMLDivElement;
  private readonly blocks = new Map<number, Block>();
  private order: Order = 'worker';
  private readonly observer: ResizeObserver;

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
    this.observer = new ResizeObserver((entries) => {
      for (const entry of entries) {
        const id = Number((entry.target as HTMLElement).dataset.id);
        if (!this.blocks.has(id)) continue;
        const height = entry.borderBoxSize?.[0]?.blockSize ?? entry.contentRect.height;
        this.reporter.resize(id, height);
        if (height > 0) outputShown();
      }
    });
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
    const block = { element, output: new OutputBox(id, this.reporter), spacer };
    this.arrange(block);
    this.blocks.set(id, block);
    this.place(element, nextId);
    this.observer.observe(block.output.element);
    return block.output;
  }

  /** Moves a block before the cell `nextId` (to the end for null). */
  move(id: number, nextId: number | null): void {
    const block = this.blocks.get(id);
    if (block && nextId !== id) this.place(block.element, nextId);
  }

  remove(id: number): void {
    const block = this.blocks.get(id);
    if (!block) return;
    this.observer.unobserve(block.output.element);
    block.element.remove();
    this.blocks.delete(id);
    this.reporter.forget(id);
  }

  /** The height of the cell's output box as laid out now, or undefined for an unknown cell. */
  outputHeight(id: number): number | undefined {
    return this.blocks.get(id)?.output.element.getBoundingClientRect().height;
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

  private place(element: HTMLElement, nextId: number | null): void {
    const next = nextId === null ? undefined : this.blocks.get(nextId)?.element;
    this.list.insertBefore(element, next && next !== element ? next : null);
  }

  private arrange(block: Block): void {
    if (this.order === 'editor') block.element.replaceChildren(block.spacer, block.output.element);
    else block.element.replaceChildren(block.output.element, block.spacer);
  }
}
