import { fetchSocketTicket } from "@/api/endpoints";
import { loadEnvironment } from "@/api/environment";
import { endSessionTracking, idleStopHeard } from "@/native/commands";
import { emit } from "@/native/events";
import { useAuthStore } from "@/features/auth/authStore";
import { syncRunningTimer } from "@/features/timer/timerActions";
import { useTimerStore } from "@/features/timer/timerStore";
import {
  announcedReason,
  frameAction,
  reconnectDelay,
  SILENCE_LIMIT_MS,
  socketAddress,
  WATCHDOG_PERIOD_MS,
  type SessionSpan,
} from "./liveFrames";

export const AUTO_STOPPED_EVENT = "hourloom:auto-stopped";
const OPEN = 1;

/** The part of a WebSocket this connection uses. */
export interface SocketLike {
  readonly readyState: number;
  send(data: string): void;
  close(): void;
  onmessage: ((event: { data: unknown }) => void) | null;
  onclose: ((event: unknown) => void) | null;
  onerror: ((event: unknown) => void) | null;
}

export interface LiveSocketDeps {
  ticket(workspaceId: string): Promise<string | undefined>;
  wsBase(): Promise<string>;
  open(url: string): SocketLike;
  random(): number;
  now(): number;
  onStarted(): void;
  onStopped(reason: string, sessionId: string, span?: SessionSpan): void;
}

/**
 * What a stop seen on the service means here: nothing when the native side
 * already handled it as its own idle stop or when the timer shown here is
 * another one by now; otherwise the native session ends and every window
 * hears an automatic stop.
 */
export async function handleRemoteStop(reason: string, sessionId: string, span?: SessionSpan): Promise<void> {
  if (reason === "idle") {
    const heard = await idleStopHeard(sessionId).catch(() => false);
    if (heard === true) return;
  }
  const state = useTimerStore.getState();
  if (!state.running || state.sessionId !== sessionId) return;
  await endSessionTracking().catch(() => undefined);
  const announced = { reason: announcedReason(reason), sessionId, ...span };
  await emit(AUTO_STOPPED_EVENT, announced).catch((error: unknown) =>
    console.error("[Session] could not announce the remote stop:", error),
  );
}

export const liveDefaults: LiveSocketDeps = {
  ticket: fetchSocketTicket,
  wsBase: async () => (await loadEnvironment()).wsBase,
  open: (url) => new WebSocket(url) as unknown as SocketLike,
  random: Math.random,
  now: Date.now,
  onStarted: () => void syncRunningTimer(),
  onStopped: (reason, sessionId, span) => void handleRemoteStop(reason, sessionId, span),
};

/** One live connection for one workspace; answers its dispose function. */
export function openLiveTimerSocket(workspaceId: string, deps: LiveSocketDeps = liveDefaults): () => void {
  let socket: SocketLike | null = null;
  let disposed = false;
  let retries = 0;
  let lastFrame = deps.now();
  let pending: ReturnType<typeof setTimeout> | null = null;

  const scheduleReconnect = () => {
    if (disposed || pending !== null) return;
    retries += 1;
    pending = setTimeout(() => {
      pending = null;
      void connect();
    }, reconnectDelay(retries, deps.random));
  };

  const onFrame = (from: SocketLike, data: unknown) => {
    lastFrame = deps.now();
    const action = frameAction(data, {
      sessionId: useTimerStore.getState().running ? useTimerStore.getState().sessionId : null,
      userId: useAuthStore.getState().user?.id ?? null,
    });
    switch (action.kind) {
      case "pong":
        try {
          from.send(JSON.stringify({ type: "pong" }));
        } catch {
          // a socket closing under us reconnects through its close handler
        }
        break;
      case "ready":
        retries = 0;
        break;
      case "sync":
        deps.onStarted();
        break;
      case "stopped":
        deps.onStopped(action.reason, action.sessionId, action.span);
        break;
    }
  };

  async function connect(): Promise<void> {
    if (disposed) return;
    try {
      const ticket = await deps.ticket(workspaceId);
      if (disposed) return;
      if (!ticket) throw new Error("no ticket");
      const base = await deps.wsBase();
      if (disposed) return;
      const opened = deps.open(socketAddress(base, ticket));
      socket = opened;
      opened.onmessage = (event) => onFrame(opened, event.data);
      opened.onerror = () => undefined;
      opened.onclose = () => {
        if (socket !== opened) return;
        socket = null;
        scheduleReconnect();
      };
    } catch (error) {
      console.warn("[sync] live timer socket could not connect:", error instanceof Error ? error.message : error);
      scheduleReconnect();
    }
  }

  const watchdog = setInterval(() => {
    if (disposed || !socket || socket.readyState !== OPEN) return;
    if (deps.now() - lastFrame > SILENCE_LIMIT_MS) socket.close();
  }, WATCHDOG_PERIOD_MS);

  void connect();

  return () => {
    if (disposed) return;
    disposed = true;
    clearInterval(watchdog);
    if (pending !== null) clearTimeout(pending);
    pending = null;
    const current = socket;
    socket = null;
    try {
      current?.close();
    } catch {
      // already gone
    }
  };
}
