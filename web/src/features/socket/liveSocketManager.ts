import { useAuthStore } from "@/features/auth/authStore";
import { selectedIds, useSelectionStore } from "@/features/selection/selectionStore";
import { useTimerStore } from "@/features/timer/timerStore";
import { socketWorkspace } from "./liveFrames";
import { openLiveTimerSocket } from "./liveTimerSocket";

/**
 * Keeps one live connection for the workspace that matters now: the running
 * timer's, else the selected one while signed in. Started once per page.
 */
export function startLiveSocketManager(open: (workspaceId: string) => () => void = openLiveTimerSocket): () => void {
  let followed: string | null = null;
  let dispose: (() => void) | null = null;

  const apply = () => {
    const timer = useTimerStore.getState();
    const target = socketWorkspace(
      timer.running,
      timer.workspaceId,
      useAuthStore.getState().user !== null,
      selectedIds().workspaceId,
    );
    if (target === followed) return;
    dispose?.();
    dispose = target ? open(target) : null;
    followed = target;
  };

  apply();
  const stops = [useTimerStore.subscribe(apply), useSelectionStore.subscribe(apply), useAuthStore.subscribe(apply)];
  return () => {
    for (const stop of stops) stop();
    dispose?.();
    dispose = null;
    followed = null;
  };
}
