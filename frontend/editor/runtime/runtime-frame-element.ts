// The runtime page's frame element, apart from the component that keeps it in step with
// the notebook. The editor page's first script is small: it starts the frame as soon as the
// start calls have answered, so that the runtime page loads while the editor's own scripts
// still load and run. The connection made before the editor (runtime-start.ts), or else
// the component once it renders, takes that frame over. (A frame
// moved in the document loads its page again, so the frame is made where it stays: as the
// first child of the page's root, before the element the editor renders into.)
import type { WorkerConfig } from './runtime-bridge.ts';
import { sidebarVariables } from '../view/sidebars.ts';

/** What the runtime page's scripts may do: run, open popups and downloads, reach their own origin. */
export const runtimeFrameSandbox =
  'allow-downloads allow-forms allow-popups-to-escape-sandbox allow-popups allow-same-origin allow-scripts allow-top-navigation-by-user-activation';

/** The device features a cell may ask for; the shell still asks the user before granting any. */
export const runtimeFrameAllow =
  'accelerometer; autoplay; clipboard-write; camera; encrypted-media; fullscreen; geolocation; gyroscope; magnetometer; microphone; midi';

/** The frame's place: under the whole column, between the sidebars' room. */
export const runtimeFrameClass =
  'absolute -top-4 bottom-0 left-(--sidebar-left) right-(--sidebar-right) w-[calc(100%-var(--sidebar-left)-var(--sidebar-right))] h-[calc(100%+1rem)]';

/** The runtime page's address under a configuration. */
export function runtimeFrameSource(config: WorkerConfig): string {
  return `${config.origin}/${config.path}`;
}

let started: HTMLIFrameElement | null = null;
// Until the editor takes the frame: what hears its page's hello meanwhile.
let stopListening: (() => void) | null = null;
// The started frames whose page said hello before the editor took them.
const heard = new WeakSet<HTMLIFrameElement>();

/**
 * Starts the runtime page in a frame of its own at the start of `root`, ahead of the
 * editor, which takes it with `takeStartedFrame`. Once only: a later call changes nothing.
 */
export function startRuntimeFrame(config: WorkerConfig, root: HTMLElement): void {
  if (started) return;
  const frame = document.createElement('iframe');
  // The sandbox and the features count from the navigation on, so they come before the address.
  frame.setAttribute('sandbox', runtimeFrameSandbox);
  frame.setAttribute('allow', runtimeFrameAllow);
  frame.className = runtimeFrameClass;
  // The assistant panel is closed at the start; the editor keeps these once it renders.
  for (const [name, value] of Object.entries(sidebarVariables(false))) frame.style.setProperty(name, value);
  frame.src = runtimeFrameSource(config);
  // The page says hello once, as it starts, and nobody would hear it before the editor
  // listens: the hello is kept for the editor, which then answers it as if it came then.
  // (Asking for another instead could bring two, and start the page twice.)
  const listen = (event: MessageEvent) => {
    const said = event.data as { type?: unknown } | null;
    if (event.isTrusted && event.source !== null && event.source === frame.contentWindow && event.origin === config.origin && said?.type === 'hello') heard.add(frame);
  };
  window.addEventListener('message', listen);
  stopListening = () => window.removeEventListener('message', listen);
  root.prepend(frame);
  started = frame;
}

/** Whether the page of a frame that `startRuntimeFrame` started said hello before it was taken. */
export function startedFrameSaidHello(frame: HTMLIFrameElement): boolean {
  return heard.has(frame);
}

/**
 * The frame that `startRuntimeFrame` started, for the one caller that takes it, when it
 * shows the runtime page of `config` and is still in the document; null otherwise (the
 * caller then makes a frame of its own, and an unused started frame goes away).
 */
export function takeStartedFrame(config: WorkerConfig): HTMLIFrameElement | null {
  const frame = started;
  started = null;
  // The taker listens from its first commit on, before any other task can bring a message.
  stopListening?.();
  stopListening = null;
  if (!frame) return null;
  if (frame.isConnected && frame.getAttribute('src') === runtimeFrameSource(config)) return frame;
  frame.remove();
  return null;
}
