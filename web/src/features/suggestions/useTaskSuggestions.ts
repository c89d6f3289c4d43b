import { useEffect } from "react";
import { peekWindowBehind, windowBlurred, type WindowBehind } from "@/native/commands";
import { listenScoped } from "@/native/events";
import { currentWindow } from "@/native/window";
import { isNoticeAccepted } from "@/features/recording/recordingNotice";
import { useTimerStore } from "@/features/timer/timerStore";
import { matchSuggestion } from "./matchSuggestion";
import { useSuggestionStore } from "./suggestionStore";

export const WINDOW_EVENT = "hourloom:window";
export const PEEK_SPACING_MS = 300_000;

// One look at the window behind the app per five minutes for the whole page,
// whichever screen asked.
const peek = { lastLook: 0, inFlight: false };

export function resetPeekForTests(): void {
  peek.lastLook = 0;
  peek.inFlight = false;
}

/** Look at the window behind the app (at most once per five minutes) and offer a start for the task it names. */
export async function lookBehind(now: () => number = Date.now): Promise<void> {
  if (peek.inFlight || useTimerStore.getState().running || !isNoticeAccepted()) return;
  if (now() - peek.lastLook < PEEK_SPACING_MS) return;
  peek.inFlight = true;
  let behind: WindowBehind | null;
  try {
    behind = await peekWindowBehind();
    peek.lastLook = now();
  } catch {
    return;
  } finally {
    peek.inFlight = false;
  }
  if (!behind) return;
  const suggestion = await matchSuggestion(behind, "start");
  if (suggestion && !useTimerStore.getState().running) useSuggestionStore.getState().offer(suggestion);
}

/** Watch the foreground window while a timer runs and the window behind the app when it comes forward. */
export function useTaskSuggestions(enabled: boolean, now: () => number = Date.now): void {
  useEffect(() => {
    if (!enabled) return;
    let latest = 0;
    const stopWindow = listenScoped<WindowBehind>(WINDOW_EVENT, ({ payload }) => {
      if (!useTimerStore.getState().running || !payload || typeof payload !== "object") return;
      const seq = ++latest;
      void matchSuggestion(payload, "switch").then((suggestion) => {
        if (suggestion && seq === latest && useTimerStore.getState().running) {
          useSuggestionStore.getState().offer(suggestion);
        }
      });
    });

    let disposed = false;
    let stopFocus: (() => void) | undefined;
    currentWindow
      .onFocusChanged((focused) => {
        if (disposed) return;
        if (focused) void lookBehind(now);
        else windowBlurred().catch(() => undefined);
      })
      .then((stop) => (disposed ? stop() : (stopFocus = stop)))
      .catch(() => undefined);

    const stopRunning = useTimerStore.subscribe((state, previous) => {
      if (state.running !== previous.running) useSuggestionStore.getState().clear();
    });
    return () => {
      disposed = true;
      stopWindow();
      stopFocus?.();
      stopRunning();
    };
    // The clock is fixed for the life of the watcher.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [enabled]);
}
