import type { View } from "./view";

/** What every window does first, and all a nudge popup does. */
export interface NudgeSteps {
  startTheme(): void;
  /** Follows visibility (and focus, where the window takes it) to pause what nobody sees. */
  watchPageActivity(needsFocus: boolean): void;
  /** The popup shows its mascot at once: start its runtime while the view loads. */
  prepareMascot(): void;
  loadNudgeView(): Promise<unknown>;
  renderNudge(module: unknown, root: HTMLElement): void;
}

export interface BootSteps extends NudgeSteps {
  startTrayTicker(): void;
  startLiveSocketManager(): void;
  emitSelectionChanges(): void;
  checkSession(): Promise<void>;
  restoreMirroredKeys(): Promise<void>;
  renderRoot(view: "main" | "changelog", root: HTMLElement): void;
}

/** A popup whose view or steps did not load stays empty; the log says why. */
function nudgeFailed(error: unknown): void {
  console.error("[nudge] failed to load", error);
}

/** A nudge popup: the theme and its own small view, nothing else. */
export function bootNudge(root: HTMLElement, steps: NudgeSteps): void {
  steps.startTheme();
  // A popup never takes the focus, so it moves while it shows.
  steps.watchPageActivity(false);
  document.documentElement.classList.add("hl-nudge-view");
  steps.prepareMascot();
  steps
    .loadNudgeView()
    .then((module) => steps.renderNudge(module, root))
    .catch(nudgeFailed);
}

/**
 * What every window does once its script has run. The release-history window
 * is only a reader: it runs no tray ticker (which would clear the title the
 * main window keeps), no socket and no session check of its own.
 */
export function boot(view: Exclude<View, "nudge">, root: HTMLElement, steps: BootSteps): void {
  steps.startTheme();
  steps.watchPageActivity(true);

  if (view === "main") {
    steps.startTrayTicker();
    steps.startLiveSocketManager();
    steps.emitSelectionChanges();
    void steps.checkSession();
    void steps.restoreMirroredKeys();
  }
  steps.renderRoot(view, root);
}

/**
 * Loads only the steps the window's view needs, so a popup never fetches or
 * evaluates the main interface. A failed load of the main steps leaves the
 * window empty, as a failed script would.
 */
export function startPage(
  view: View,
  root: HTMLElement,
  load: { nudge(): Promise<NudgeSteps>; page(): Promise<BootSteps> },
): Promise<void> {
  if (view === "nudge") {
    return load.nudge().then((steps) => bootNudge(root, steps), nudgeFailed);
  }
  return load.page().then((steps) => boot(view, root, steps));
}
