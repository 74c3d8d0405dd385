// The runtime page's state and its side of the protocol: "init" and the "update"
// after it are the whole state, the update actions are applied in order, and each
// request is answered once with its key.
import { cellDefinition, type EditorMessage, type RuntimeRequest, type UpdateAction } from '@quorvalent/notebook/runtime-protocol';
import { Channel, PendingRequests } from './protocol.ts';
import { Reporter } from './reports.ts';
import { CellBlocks } from './layout.ts';
import { Runtime } from './runtime.ts';
import { createBuiltins } from './builtins/index.ts';
import { explainLoadFailure } from './builtins/notebook-imports.ts';
import { attachedFiles } from './builtins/files.ts';
import { applyTheme } from './themes.ts';
import { exportBlobs, exportTypes, inspectCell, titleOf, type CellView } from './requests.ts';

/** Longest wait of a "retitle" for the first cell's current run before answering from what is shown. */
const retitleWait = 2000;

/** The runtime page: one per frame, speaking to the embedding editor page. */
export class RuntimePage {
  private readonly channel: Channel;
  private readonly requests: PendingRequests;
  private readonly reporter: Reporter;
  private readonly blocks: CellBlocks;
  private readonly runtime: Runtime;
  private readonly base: HTMLBaseElement;
  private title = 'Untitled';

  constructor(parent: Window) {
    this.channel = new Channel(parent);
    this.requests = new PendingRequests(this.channel);
    this.reporter = new Reporter((message) => this.channel.post(message), (id) => this.blocks.outputHeight(id));
    this.blocks = new CellBlocks(this.reporter);
    this.runtime = new Runtime(createBuiltins({
      request: (type, fields) => this.requests.send(type, fields),
      cacheDate: (id, date) => this.channel.post({ type: 'cacheDate', id, date }),
    }), explainLoadFailure);
    this.base = document.querySelector('base') ?? document.head.appendChild(document.createElement('base'));
    document.body.append(this.blocks.element);
  }

  /** Listens for the editor page's messages and says hello. */
  start(): void {
    window.addEventListener('message', (event) => {
      if (this.channel.accept(event)) this.receive(event.data as EditorMessage);
    });
    this.channel.post({ type: 'hello' });
  }

  /** Posts a message to the editor page. */
  post(message: { type: string; [field: string]: unknown }): void {
    this.channel.post(message);
  }

  private receive(message: EditorMessage): void {
    switch (message.type) {
      case 'hello':
        this.channel.post({ type: 'hello' });
        return;
      case 'init':
        this.init(message);
        return;
      case 'update':
        for (const action of message.actions ?? []) this.apply(action);
        return;
      case 'reload':
        location.reload();
        return;
      case 'query':
      case 'interpret':
        this.requests.answer(message);
        return;
      case 'retitle':
      case 'inspect':
      case 'findExports':
      case 'getExports':
        void this.answer(message);
        return;
    }
  }

  private init(message: Extract<EditorMessage, { type: 'init' }>): void {
    this.runtime.clear();
    this.blocks.clear();
    this.reporter.reset();
    attachedFiles.clear();
    this.title = 'Untitled';
    // Cells resolve their local imports and files against the page's base address.
    if (typeof message.root === 'string' && message.root) this.base.href = message.root;
    else this.base.removeAttribute('href');
    this.blocks.setOrder(message.order === 'editor' ? 'editor' : 'worker');
    this.post({ type: 'background', color: applyTheme('air') });
  }

  private apply(action: UpdateAction): void {
    switch (action.type) {
      case 'insert': {
        const output = this.blocks.insert(action.id, action.nextId ?? null);
        this.runtime.define(action.id, cellDefinition(action), output);
        return;
      }
      case 'modify':
        this.runtime.redefine(action.id, cellDefinition(action));
        return;
      case 'move':
        this.blocks.move(action.id, action.nextId ?? null);
        return;
      case 'remove':
        this.runtime.delete(action.id);
        this.blocks.remove(action.id);
        return;
      case 'attachFile':
      case 'detachFile': {
        const file = action.file as { name?: unknown } | null;
        if (!(file instanceof Blob) || typeof file.name !== 'string') return;
        if (action.type === 'attachFile') attachedFiles.set(file.name, file);
        else attachedFiles.delete(file.name);
        return;
      }
      case 'resize':
        this.blocks.resize(action.id, action.height);
        return;
      case 'theme':
        this.post({ type: 'background', color: applyTheme(action.theme) });
        return;
    }
  }

  private async answer(message: RuntimeRequest): Promise<void> {
    const { type, key } = message;
    try {
      switch (message.type) {
        case 'retitle': {
          const id = typeof message.id === 'number' ? message.id : undefined;
          const settled = id === undefined ? undefined : this.runtime.snapshot(id)?.settled;
          if (settled) await Promise.race([settled, new Promise((resolve) => setTimeout(resolve, retitleWait))]);
          this.title = titleOf(id === undefined ? undefined : this.view(id));
          this.post({ type, key, title: this.title });
          return;
        }
        case 'inspect':
          this.post({ type, key, ...inspectCell(this.view(message.id)) });
          return;
        case 'findExports':
          this.post({ type, key, mimeTypes: exportTypes(ids(message.ids).map((id) => this.view(id))) });
          return;
        case 'getExports': {
          const cells = ids(message.ids).map((id) => ({ id, view: this.view(id) }));
          this.post({ type, key, blobs: await exportBlobs(cells, String(message.mimeType), this.title) });
          return;
        }
      }
    } catch (error) {
      // Every request gets its one answer, even when reading the outputs failed.
      const fallback = { retitle: { title: this.title }, inspect: { displays: [], values: {} }, findExports: { mimeTypes: [] }, getExports: { blobs: [] } }[type];
      console.error(`runtime page: ${type} failed`, error);
      this.post({ type, key, ...fallback });
    }
  }

  private view(id: number): CellView | undefined {
    const output = this.blocks.output(id);
    const snapshot = this.runtime.snapshot(id);
    if (!output || !snapshot) return undefined;
    return { element: output.element, state: snapshot.state, values: snapshot.values, error: snapshot.error };
  }
}

function ids(value: unknown): number[] {
  return Array.isArray(value) ? value.filter((id): id is number => typeof id === 'number') : [];
}
