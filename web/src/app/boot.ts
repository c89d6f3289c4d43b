import type { View } from "./view";

export interface BootSteps {
  startTheme(): void;
  startTrayTicker(): void;
  startLiveSocketManager(): void;
  emitSelectionChanges(): void;
  checkSession(): Promise<void>;
  restoreMirroredKeys(): Promise<void>;
  renderRoot(view: "main" | "changelog", root: HTMLElement): void;
  loadNudgeView(): Promise<unknown>;
  renderNudge(module: unknown, root: HTMLElement): void;
}

/**
 * What every window does once its script has run. The release-history window
 * is only a reader: it runs no tray ticker (which would clear the title the
 * main window keeps), no socket and no session check of its own.
 */
export function boot(view: View, root: HTMLElement, steps: BootSteps): void {
  steps.startTheme();

  if (view === "nudge") {
    document.documentElement.classList.add("hl-nudge-view");
    steps
      .loadNudgeView()
      .then((module) => steps.renderNudge(module, root))
      .catch((error: unknown) => console.error("[nudge] failed to load", error));
    return;
  }

  if (view === "main") {
    steps.startTrayTicker();
    steps.startLiveSocketManager();
    steps.emitSelectionChanges();
    void steps.checkSession();
    void steps.restoreMirroredKeys();
  }
  steps.renderRoot(view, root);
}
