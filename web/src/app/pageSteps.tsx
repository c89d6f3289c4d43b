import { QueryClientProvider } from "@tanstack/react-query";
import { StrictMode, type ComponentType } from "react";
import { createRoot } from "react-dom/client";
import { queryClient } from "@/api/queryClient";
import { checkSession } from "@/features/auth/authStore";
import { restoreMirroredKeys } from "@/features/ledger/mirroredKeys";
import { emitSelectionChanges } from "@/features/selection/selectionStore";
import { startLiveSocketManager } from "@/features/socket/liveSocketManager";
import { startTrayTicker } from "@/features/timer/trayTicker";
import { startPageActivity } from "@/features/window/pageActivity";
import { startTheme } from "@/theme/themeStore";
import type { BootSteps } from "./boot";
import { RootView } from "./RootView";

export const pageSteps: BootSteps = {
  startTheme: () => void startTheme(),
  watchPageActivity: (needsFocus) => void startPageActivity(needsFocus),
  startTrayTicker: () => void startTrayTicker(),
  startLiveSocketManager: () => void startLiveSocketManager(),
  emitSelectionChanges: () => void emitSelectionChanges(),
  checkSession,
  restoreMirroredKeys,
  renderRoot(view, root) {
    createRoot(root).render(
      <StrictMode>
        <QueryClientProvider client={queryClient}>
          <RootView view={view} />
        </QueryClientProvider>
      </StrictMode>,
    );
  },
  loadNudgeView: () => import("@/features/nudge/NudgePopup"),
  renderNudge(module, root) {
    const NudgePopup = (module as { default: ComponentType }).default;
    createRoot(root).render(
      <StrictMode>
        <NudgePopup />
      </StrictMode>,
    );
  },
};
