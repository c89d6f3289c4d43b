// The one door to the native host. Nothing else in the page may touch
// window.__TALLOMER_IPC__; every call goes through invoke() here so that a
// rejection always arrives as a NativeError carrying the host's own text.

export interface EventMessage<T = unknown> {
  event: string;
  payload: T;
}

export type EventHandler<T = unknown> = (message: EventMessage<T>) => void;

export interface TallomerIpc {
  invoke(cmd: string, args?: Record<string, unknown>): Promise<unknown>;
  /** Registers `handler` in this page under the id the host hands out. */
  listen(event: string, handler: EventHandler): Promise<number>;
  unlisten(event: string, eventId: number): Promise<unknown>;
  readonly label: string;
  deliver(message: EventMessage): void;
}

declare global {
  interface Window {
    __TALLOMER_IPC__?: TallomerIpc;
    __HOURLOOMS_VIEW__?: unknown;
  }
}

/** A failed native call; `message` is the host's text, unchanged. */
export class NativeError extends Error {
  readonly command: string;
  constructor(command: string, text: string) {
    super(text);
    this.name = "NativeError";
    this.command = command;
  }
}

export const BRIDGE_MISSING = "The Tallomer host is not available.";

function ipc(): TallomerIpc | undefined {
  return typeof window === "undefined" ? undefined : window.__TALLOMER_IPC__;
}

export function hasBridge(): boolean {
  return ipc() !== undefined;
}

function rejectionText(reason: unknown): string {
  if (typeof reason === "string") return reason;
  if (reason instanceof Error) return reason.message;
  if (reason === undefined || reason === null) return "";
  try {
    return JSON.stringify(reason);
  } catch {
    return String(reason);
  }
}

/** Invoke a native or framework command; rejects with NativeError. */
export async function invoke<T = unknown>(cmd: string, args?: Record<string, unknown>): Promise<T> {
  const host = ipc();
  if (!host) throw new NativeError(cmd, BRIDGE_MISSING);
  try {
    return (await (args === undefined ? host.invoke(cmd) : host.invoke(cmd, args))) as T;
  } catch (reason) {
    throw new NativeError(cmd, rejectionText(reason));
  }
}

/** Subscribe `handler` to a native event; resolves with the host's listener id. */
export async function listenNative<T>(event: string, handler: EventHandler<T>): Promise<number> {
  const host = ipc();
  if (!host) throw new NativeError("plugin:event|listen", BRIDGE_MISSING);
  try {
    return await host.listen(event, handler as EventHandler);
  } catch (reason) {
    throw new NativeError("plugin:event|listen", rejectionText(reason));
  }
}

export async function unlistenNative(event: string, eventId: number): Promise<void> {
  const host = ipc();
  if (!host) return;
  try {
    await host.unlisten(event, eventId);
  } catch {
    // the page is going away or the id is gone already: nothing to undo
  }
}

/** The calling window's label ("main", "changelog", "nudge-3"); "main" outside the host. */
export function windowLabel(): string {
  return ipc()?.label ?? "main";
}
