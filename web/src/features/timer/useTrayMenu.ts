import { useEffect } from "react";
import { startErrorText, timerLabel } from "@/api/sections";
import { updateTrayMenu } from "@/native/commands";
import { listenScoped } from "@/native/events";
import { stopAndCredit } from "@/features/ledger/stopAndCredit";
import { selectedIds, useSelection, type SelectedTask } from "@/features/selection/selectionStore";
import { showToast } from "@/features/toast/toast";
import { startTimer } from "./timerActions";
import { useTimerStore, type TimerState } from "./timerStore";

export const TRAY_TOGGLE_EVENT = "tray:toggle-timer";

function field(task: SelectedTask, key: "code" | "title"): string {
  const value = (task as Record<string, unknown>)[key];
  return typeof value === "string" ? value : "";
}

/** The task text the tray's start/stop entry carries, or null with no task selected. */
export function trayLabel(task: SelectedTask | null, running: boolean, section: TimerState["section"]): string | null {
  if (!task) return null;
  // A task taken over from elsewhere carries only its id, which is its code.
  const code = field(task, "code") || task.id;
  if (running && section) return timerLabel(code, section);
  return `${code} ${field(task, "title")}`.trim();
}

/** What the tray's start/stop entry does with the values it was registered with. */
export async function toggleFromTray(running: boolean, ids: ReturnType<typeof selectedIds>): Promise<void> {
  const { workspaceId, projectId, taskId } = ids;
  if (running) {
    if (!workspaceId || !projectId) return;
    try {
      await stopAndCredit(workspaceId, projectId);
    } catch (error) {
      showToast(error instanceof Error && error.message ? error.message : "Failed to stop timer", "error");
    }
    return;
  }
  if (!workspaceId || !projectId || !taskId) {
    showToast("Pick a task in Tallomer first", "info");
    return;
  }
  try {
    await startTimer(workspaceId, projectId, taskId);
  } catch (error) {
    const text = startErrorText(error);
    if (text) showToast(text, "error");
  }
}

/** Keep the tray's start/stop entry labelled with the selected task, and answer it. */
export function useTrayMenu(): void {
  const running = useTimerStore((s) => s.running);
  const section = useTimerStore((s) => s.section);
  const selection = useSelection();
  const task = selection.selectedTask;
  const { workspaceId, projectId, taskId } = selectedIds(selection);

  useEffect(() => {
    updateTrayMenu(running, trayLabel(task, running, section)).catch(() => undefined);
  }, [running, section, task]);

  // Leaving the signed-in shell: nothing answers the entry any more, so it names no task.
  useEffect(() => () => void updateTrayMenu(false, null).catch(() => undefined), []);

  useEffect(
    () => listenScoped(TRAY_TOGGLE_EVENT, () => void toggleFromTray(running, { workspaceId, projectId, taskId })),
    [running, workspaceId, projectId, taskId],
  );
}
