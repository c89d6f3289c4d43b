import { QueryClientProvider } from "@tanstack/react-query";
import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { queryClient } from "@/api/queryClient";
import { checkSession } from "@/features/auth/authStore";
import { restoreMirroredKeys } from "@/features/ledger/mirroredKeys";
import { emitSelectionChanges } from "@/features/selection/selectionStore";
import { startLiveSocketManager } from "@/features/socket/liveSocketManager";
import { startTrayTicker } from "@/features/timer/trayTicker";
import type { BootSteps } from "./boot";
import { nudgeSteps } from "./nudgeSteps";
import { RootView } from "./RootView";

export const pageSteps: BootSteps = {
  ...nudgeSteps,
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
};
