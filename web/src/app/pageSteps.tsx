import { QueryClientProvider } from "@tanstack/react-query";
import { StrictMode } from "react";
import { flushSync } from "react-dom";
import { createRoot } from "react-dom/client";
import { queryClient } from "@/api/queryClient";
import { checkSession } from "@/features/auth/authStore";
import { restoreMirroredKeys } from "@/features/ledger/mirroredKeys";
import { emitSelectionChanges } from "@/features/selection/selectionStore";
import { startLiveSocketManager } from "@/features/socket/liveSocketManager";
import { startTrayTicker } from "@/features/timer/trayTicker";
import { loadScreens } from "./AuthGate";
import type { BootSteps } from "./boot";
import { afterNextPaint } from "./nextPaint";
import { nudgeSteps } from "./nudgeSteps";
import { RootView } from "./RootView";

export const pageSteps: BootSteps = {
  ...nudgeSteps,
  startTrayTicker: () => void startTrayTicker(),
  startLiveSocketManager: () => void startLiveSocketManager(),
  emitSelectionChanges: () => void emitSelectionChanges(),
  // Its reply replaces the first screen at once; ask once that screen has been painted,
  // and fetch the screens it can lead to meanwhile.
  checkSession: () =>
    afterNextPaint().then(() => {
      void loadScreens().catch(() => undefined);
      return checkSession();
    }),
  restoreMirroredKeys,
  renderRoot(view, root) {
    const reactRoot = createRoot(root);
    // The first screen commits before any native reply can replace it, so the page paints it at once.
    flushSync(() =>
      reactRoot.render(
        <StrictMode>
          <QueryClientProvider client={queryClient}>
            <RootView view={view} />
          </QueryClientProvider>
        </StrictMode>,
      ),
    );
  },
};
