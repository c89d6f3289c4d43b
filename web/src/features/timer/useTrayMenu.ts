import { useEffect } from "react";
import { timerLabel } from "@/api/sections";
import { updateTrayMenu } from "@/native/commands";
import { useSelection } from "@/features/selection/selectionStore";
import { useTimerStore } from "./timerStore";

/** Keep the tray's start/stop entry labelled with the selected task. */
export function useTrayMenu(): void {
  const running = useTimerStore((s) => s.running);
  const section = useTimerStore((s) => s.section);
  const { selectedTask: task } = useSelection();
  useEffect(() => {
    let label: string | null = null;
    if (task) {
      label =
        running && section
          ? timerLabel(task.id, section)
          : `${task.id} ${"title" in task ? (task.title ?? "") : ""}`.trim();
    }
    updateTrayMenu(running, label).catch(() => undefined);
  }, [running, section, task]);
}
