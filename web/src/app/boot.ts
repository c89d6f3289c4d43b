import type { View } from "./view";

export interface BootSteps {
  startTheme(): void;
  /** Follows visibility (and focus, where the window takes it) to pause what nobody sees. */
  watchPageActivity(needsFocus: boolean): void;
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
  // A popup never takes the focus, so it moves while it shows.
  steps.watchPageActivity(view !== "nudge");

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
