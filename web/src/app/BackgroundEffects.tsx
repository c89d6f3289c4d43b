import { useEffect, useRef } from "react";
import { timerLabel } from "@/api/sections";
import { setPresenceWorkspace } from "@/native/commands";
import { listenScoped } from "@/native/events";
import { currentWindow } from "@/native/window";
import { rememberIdleStop, IdleReturnDialog } from "@/features/idle/IdleReturnDialog";
import { RecordingNoticeGate } from "@/features/recording/RecordingNoticeGate";
import { sendRecordingAllowed } from "@/features/recording/recordingNotice";
import { selectedIds, useSelection } from "@/features/selection/selectionStore";
import { syncNudgeSwitch } from "@/features/settings/nudgeSwitch";
import { useTaskSuggestions } from "@/features/suggestions/useTaskSuggestions";
import { showToast } from "@/features/toast/toast";
import { SectionPicker } from "@/features/timer/SectionPicker";
import { handleAutoStopped, syncRunningTimer, type AutoStopPayload } from "@/features/timer/timerActions";
import { useTimerStore } from "@/features/timer/timerStore";
import { useActivitySync } from "@/features/timer/useActivitySync";
import { useTrayMenu } from "@/features/timer/useTrayMenu";

export const TIMER_ADOPTED_EVENT = "hourloom:timer-adopted";
export const AUTO_STOPPED_EVENT = "hourloom:auto-stopped";
export const FOCUS_SYNC_INTERVAL_MS = 15_000;

/** A focus may re-check the running timer only once per interval after the last check it started. */
export function focusSyncDue(now: number, mark: number): boolean {
  return now - mark >= FOCUS_SYNC_INTERVAL_MS;
}

export function adoptedToast(taskCode: string, section: { id: string; name: string } | null): string {
  return `Timing ${timerLabel(taskCode, section ? { id: section.id, name: section.name || "Section" } : null)}: started outside Tallomer, recorded here.`;
}

export function BackgroundEffects({ now = Date.now }: { now?: () => number }) {
  const running = useTimerStore((s) => s.running);
  const timerWorkspace = useTimerStore((s) => s.workspaceId);
  const timerProject = useTimerStore((s) => s.projectId);
  const { workspaceId: selectedWorkspace, projectId: selectedProject } = selectedIds(useSelection());
  const focusMark = useRef(now());

  // 1. Native activity sync follows the running timer.
  useActivitySync(running, timerWorkspace ?? selectedWorkspace, timerProject ?? selectedProject);

  // 2. Presence: the native heartbeat reports the selected workspace.
  useEffect(() => {
    setPresenceWorkspace(selectedWorkspace).catch(() => undefined);
  }, [selectedWorkspace]);
  useEffect(
    () => () => {
      setPresenceWorkspace(null).catch(() => undefined);
    },
    [],
  );

  // 3. Consent and the running timer, now, on focus and on takeover.
  useEffect(() => {
    sendRecordingAllowed();
    void syncRunningTimer();
    let disposed = false;
    let stopFocus: (() => void) | undefined;
    currentWindow
      .onFocusChanged((focused) => {
        if (!focused || disposed) return;
        const t = now();
        if (!focusSyncDue(t, focusMark.current)) return;
        focusMark.current = t;
        void syncRunningTimer();
      })
      .then((stop) => (disposed ? stop() : (stopFocus = stop)))
      .catch(() => undefined);
    const stopAdopted = listenScoped(TIMER_ADOPTED_EVENT, () => {
      void syncRunningTimer().then((adopted) => {
        if (!adopted) return;
        const section = adopted.sectionId ? { id: adopted.sectionId, name: adopted.sectionName ?? "" } : null;
        showToast(adoptedToast(adopted.taskCode, section), "info");
      });
    });
    return () => {
      disposed = true;
      stopFocus?.();
      stopAdopted();
    };
    // The mount time and clock are fixed for the life of this mount.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  // 4. Automatic stops.
  useEffect(
    () =>
      listenScoped<AutoStopPayload>(AUTO_STOPPED_EVENT, ({ payload }) => {
        const result = handleAutoStopped(payload);
        if (!result) return;
        if (result.idleSessionId) rememberIdleStop(result.idleSessionId);
        showToast(result.message, "warning");
      }),
    [],
  );

  // 5–6. Tray menu and task suggestions.
  useTrayMenu();
  useTaskSuggestions(true);

  // 7. The native nudge switch, now, on focus and when the running state changes.
  useEffect(() => {
    syncNudgeSwitch();
  }, [running]);
  useEffect(() => {
    let disposed = false;
    let stop: (() => void) | undefined;
    currentWindow
      .onFocusChanged((focused) => {
        if (focused && !disposed) syncNudgeSwitch();
      })
      .then((fn) => (disposed ? fn() : (stop = fn)))
      .catch(() => undefined);
    return () => {
      disposed = true;
      stop?.();
    };
  }, []);

  return (
    <>
      <RecordingNoticeGate />
      <SectionPicker />
      <IdleReturnDialog />
    </>
  );
}
