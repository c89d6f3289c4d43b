// The rules of the live timer socket that need no socket: what a frame asks
// for, and how long to wait before the next connect.

export const WATCHDOG_PERIOD_MS = 15_000;
export const SILENCE_LIMIT_MS = 75_000;
export const RECONNECT_BASE_MS = 1_000;
export const RECONNECT_MAX_MS = 15_000;
export const RECONNECT_JITTER_MS = 500;

export type FrameAction =
  | { kind: "pong" }
  | { kind: "ready" }
  | { kind: "sync" }
  | { kind: "stopped"; reason: string; sessionId: string; span?: SessionSpan }
  | { kind: "ignore" };

/** When the service started and ended a session, as it wrote them. */
export interface SessionSpan {
  startedAt: string;
  endedAt: string;
}

export interface FrameContext {
  /** The session this window shows running, or null. */
  sessionId: string | null;
  /** The signed-in user, or null. */
  userId: string | null;
}

function record(value: unknown): Record<string, unknown> | null {
  return value !== null && typeof value === "object" && !Array.isArray(value) ? (value as Record<string, unknown>) : null;
}

function text(value: unknown): string | null {
  return typeof value === "string" && value !== "" ? value : null;
}

/** Decide what a frame from the service asks for. Anything unreadable or unknown is ignored, never thrown. */
export function frameAction(data: unknown, context: FrameContext): FrameAction {
  if (typeof data !== "string") return { kind: "ignore" };
  let frame: Record<string, unknown> | null;
  try {
    frame = record(JSON.parse(data));
  } catch {
    return { kind: "ignore" };
  }
  if (!frame) return { kind: "ignore" };
  switch (frame.type) {
    case "ping":
      return { kind: "pong" };
    case "ready":
      return { kind: "ready" };
    case "timer.started": {
      const session = record(frame.session);
      const id = text(session?.id);
      if (!session || !id || !context.userId) return { kind: "ignore" };
      if (session.userId !== context.userId || id === context.sessionId) return { kind: "ignore" };
      return { kind: "sync" };
    }
    case "timer.stopped": {
      const session = record(frame.session);
      const id = text(session?.id);
      if (!session || !id || !context.sessionId || id !== context.sessionId) return { kind: "ignore" };
      const reason = text(frame.endReason) ?? text(session.endReason) ?? "stopped";
      // When the service says how long the session ran, the time credited for it is no longer.
      const startedAt = text(session.startedAt);
      const endedAt = text(session.endedAt);
      const stopped = { kind: "stopped", reason, sessionId: id } as const;
      return startedAt && endedAt ? { ...stopped, span: { startedAt, endedAt } } : stopped;
    }
    default:
      return { kind: "ignore" };
  }
}

/** 1 s, 2 s, 4 s, 8 s, then 15 s, plus up to half a second of jitter; `retry` counts from 1. */
export function reconnectDelay(retry: number, random: () => number = Math.random): number {
  const exponent = Math.min(Math.max(retry - 1, 0), 4);
  const jitter = Math.min(Math.max(random(), 0), 0.999999) * RECONNECT_JITTER_MS;
  return Math.min(RECONNECT_MAX_MS, RECONNECT_BASE_MS * 2 ** exponent) + jitter;
}

/** The reason an auto-stop announces for a stop seen on the service. */
export function announcedReason(reason: string): "by_other" | "remote" {
  return reason === "by_other" ? "by_other" : "remote";
}

/** Which workspace the socket follows: the running timer's, else the selected one while signed in. */
export function socketWorkspace(
  running: boolean,
  timerWorkspace: string | null,
  signedIn: boolean,
  selectedWorkspace: string | null,
): string | null {
  if (running) return timerWorkspace;
  return signedIn ? selectedWorkspace : null;
}

export function socketAddress(wsBase: string, ticket: string): string {
  // The ticket goes into a query string: encoded, it cannot add parameters of its own.
  return `${wsBase}/api/time/ws?ticket=${encodeURIComponent(ticket)}`;
}
