import { useEffect } from "react";
import { startActivitySync, stopActivitySync } from "@/native/commands";

/** Keep the native upload loop running exactly while a timer runs with a workspace and a project. */
export function useActivitySync(running: boolean, workspaceId: string | null, projectId: string | null): void {
  useEffect(() => {
    if (!running || !workspaceId || !projectId) return;
    startActivitySync(workspaceId, projectId).catch((error: unknown) =>
      console.error("[sync] failed to start native activity sync:", error),
    );
    return () => {
      stopActivitySync().catch(() => undefined);
    };
  }, [running, workspaceId, projectId]);
}
