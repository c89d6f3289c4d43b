import { StrictMode, type ComponentType } from "react";
import { createRoot } from "react-dom/client";
import { prepareAnimationRuntime } from "@/features/mascot/animationRuntime";
import { startPageActivity } from "@/features/window/pageActivity";
import { startTheme } from "@/theme/themeStore";
import type { NudgeSteps } from "./boot";

export const nudgeSteps: NudgeSteps = {
  startTheme: () => void startTheme(),
  watchPageActivity: (needsFocus) => void startPageActivity(needsFocus),
  prepareMascot: prepareAnimationRuntime,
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
