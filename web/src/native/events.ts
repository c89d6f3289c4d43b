import { invoke, listenNative, unlistenNative, type EventHandler } from "./bridge";

export type UnlistenFn = () => void;

// Listener ids handed out by the host, per event, with the handler the page
// registered; kept here so unlisten can name the id the host gave.
const registered = new Map<number, { event: string; handler: EventHandler<never> }>();

/** Listen to a native event; the bridge script keeps the handler for this page. */
export async function listen<T = unknown>(event: string, handler: EventHandler<T>): Promise<UnlistenFn> {
  const id = await listenNative(event, handler);
  registered.set(id, { event, handler: handler as EventHandler<never> });
  let done = false;
  return () => {
    if (done) return;
    done = true;
    void unlisten(event, id);
  };
}

export async function unlisten(event: string, eventId: number): Promise<void> {
  registered.delete(eventId);
  await unlistenNative(event, eventId);
}

/** Send an event to every window, this one included. */
export async function emit(event: string, payload?: unknown): Promise<void> {
  await invoke("plugin:event|emit", { event, payload: payload ?? null });
}

/**
 * Listen for the life of a React effect: the returned disposer also undoes a
 * registration that completes after the effect was already cleaned up.
 */
export function listenScoped<T = unknown>(event: string, handler: EventHandler<T>): UnlistenFn {
  let disposed = false;
  let stop: UnlistenFn | undefined;
  listen<T>(event, (message) => {
    if (!disposed) handler(message);
  })
    .then((fn) => {
      if (disposed) fn();
      else stop = fn;
    })
    .catch((error: unknown) => console.warn(`[native] could not listen to ${event}:`, error));
  return () => {
    disposed = true;
    stop?.();
  };
}
