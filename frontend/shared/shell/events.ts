// Events the native side sends to this page's window, and the window's close request.
import { invoke, setEventSink } from './bridge.ts';

/** Stops one listener; resolves once the shell has forgotten it. */
export type UnlistenFn = () => Promise<void>;

/** The close request handed to `onCloseRequested` listeners. */
export interface CloseRequestedEvent {
  /** Keeps the window open. */
  preventDefault(): void;
  readonly defaultPrevented: boolean;
}

/** The event name of the close request; pages never send it themselves. */
export const CLOSE_REQUESTED = 'window:close-requested';

type Handler = (payload: unknown) => void;
type CloseHandler = (event: CloseRequestedEvent) => void | Promise<void>;

const handlers = new Map<string, Map<number, Handler>>();
const closeHandlers = new Set<CloseHandler>();

setEventSink({
  event(name, payload) {
    for (const handler of [...(handlers.get(name)?.values() ?? [])]) {
      try {
        handler(payload);
      } catch (error) {
        console.error(error);
      }
    }
  },
  async closeRequested() {
    let refused = false;
    const event: CloseRequestedEvent = {
      preventDefault: () => void (refused = true),
      get defaultPrevented() {
        return refused;
      },
    };
    for (const handler of [...closeHandlers]) await handler(event);
    return refused;
  },
});

/**
 * Listens to the window event `name` (sent by the shell to this window only). Resolves
 * once the shell knows of the listener, with the function that removes it.
 */
export async function listen<T = unknown>(name: string, handler: (payload: T) => void): Promise<UnlistenFn> {
  const eventId = await invoke<number>('plugin:event|listen', { event: name });
  let forName = handlers.get(name);
  if (!forName) handlers.set(name, (forName = new Map()));
  forName.set(eventId, handler as Handler);
  let done = false;
  return async () => {
    if (done) return;
    done = true;
    forName.delete(eventId);
    if (forName.size === 0 && handlers.get(name) === forName) handlers.delete(name);
    await invoke('plugin:event|unlisten', { event: name, eventId });
  };
}

/**
 * Hears the user's request to close this window (its close button, File › Close Window,
 * Quit). The window closes when every listener returns without `preventDefault`; a
 * listener may wait (for a confirmation) before it decides. While no listener is left,
 * the window closes without asking the page.
 */
export async function onCloseRequested(handler: CloseHandler): Promise<UnlistenFn> {
  closeHandlers.add(handler);
  try {
    const unlisten = await listen(CLOSE_REQUESTED, () => {});
    return async () => {
      closeHandlers.delete(handler);
      await unlisten();
    };
  } catch (error) {
    closeHandlers.delete(handler);
    throw error;
  }
}
