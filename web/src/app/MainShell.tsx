import { useLayoutEffect, useState } from "react";
import { quitApp } from "@/native/commands";
import { signOut } from "@/features/auth/authStore";
import { stopAndCredit } from "@/features/ledger/stopAndCredit";
import { selectedIds } from "@/features/selection/selectionStore";
import { SettingsScreen } from "@/features/settings/SettingsScreen";
import { showToast } from "@/features/toast/toast";
import { TimerScreen } from "@/features/timer/TimerScreen";
import { useTimerStore } from "@/features/timer/timerStore";
import { BackgroundEffects } from "./BackgroundEffects";

/** Stop a running timer for the selected workspace and project; a failure does not hold the caller up. */
async function stopRunningForExit(): Promise<void> {
  const { workspaceId, projectId } = selectedIds();
  if (!useTimerStore.getState().running || !workspaceId || !projectId) return;
  await stopAndCredit(workspaceId, projectId).catch(() => undefined);
}

export async function handleLogout(): Promise<void> {
  await stopRunningForExit();
  await signOut();
  showToast("Signed out. Come back soon.", "info", "sad");
}

export async function handleQuit(): Promise<void> {
  await stopRunningForExit();
  await quitApp();
}

export function MainShell() {
  const [screen, setScreen] = useState<"timer" | "settings">("timer");
  // The window's scroll belongs to the screen that was left: each screen opens at its top,
  // set before the browser paints the new one.
  useLayoutEffect(() => {
    const page = document.scrollingElement;
    if (page) page.scrollTop = 0;
  }, [screen]);
  if (screen === "settings") {
    return (
      <>
        <BackgroundEffects />
        <SettingsScreen
          onClose={() => setScreen("timer")}
          onLogout={() => void handleLogout().catch((error: unknown) => console.error("[Auth] sign-out failed:", error))}
          onQuit={() => void handleQuit().catch(() => undefined)}
        />
      </>
    );
  }
  return (
    <div className="flex min-h-screen flex-col">
      <BackgroundEffects />
      <TimerScreen onOpenSettings={() => setScreen("settings")} />
    </div>
  );
}
