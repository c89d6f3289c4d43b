import { useSyncExternalStore } from "react";

/** What the page can learn about being seen: shown at all, and holding the keyboard focus. */
export interface PageSignals {
  visible(): boolean;
  focused(): boolean;
  /** Calls back after any change of either; returns the unsubscribe. */
  watch(onChange: () => void): () => void;
}

export function domSignals(doc: Document = document, win: Window = window): PageSignals {
  return {
    visible: () => doc.visibilityState !== "hidden",
    focused: () => doc.hasFocus(),
    watch(onChange) {
      doc.addEventListener("visibilitychange", onChange);
      win.addEventListener("focus", onChange);
      win.addEventListener("blur", onChange);
      return () => {
        doc.removeEventListener("visibilitychange", onChange);
        win.removeEventListener("focus", onChange);
        win.removeEventListener("blur", onChange);
      };
    },
  };
}

/**
 * Whether anything on the page may move. A window that takes the focus moves
 * only while it has it; one that never takes it (a popup) while it shows.
 */
export function pageIsActive(visible: boolean, focused: boolean, needsFocus: boolean): boolean {
  return visible && (focused || !needsFocus);
}

export interface PageActivity {
  /** Decoration may move: shown, and focused where that counts. */
  active(): boolean;
  /** Shown at all: what keeps time or shows state draws while this holds, focused or not. */
  visible(): boolean;
  subscribe(onChange: () => void): () => void;
  stop(): void;
}

/** The root attribute that pauses the page's endless style animations. */
export const MOTION_ATTRIBUTE = "data-motion";

/**
 * Follows visibility and focus, marks the root element `data-motion="paused"`
 * while the page is not active and tells subscribers of every change of
 * either activity or visibility.
 */
export function watchPageActivity(signals: PageSignals, options: { needsFocus: boolean; root?: HTMLElement }): PageActivity {
  const root = options.root ?? document.documentElement;
  const listeners = new Set<() => void>();
  const read = () => pageIsActive(signals.visible(), signals.focused(), options.needsFocus);
  let active = read();
  let visible = signals.visible();
  const mark = () => {
    if (active) root.removeAttribute(MOTION_ATTRIBUTE);
    else root.setAttribute(MOTION_ATTRIBUTE, "paused");
  };
  mark();
  const unwatch = signals.watch(() => {
    const next = read();
    const shown = signals.visible();
    if (next === active && shown === visible) return;
    visible = shown;
    if (next !== active) {
      active = next;
      mark();
    }
    for (const listener of [...listeners]) listener();
  });
  return {
    active: () => active,
    visible: () => visible,
    subscribe(onChange) {
      listeners.add(onChange);
      return () => listeners.delete(onChange);
    },
    stop() {
      unwatch();
      listeners.clear();
      root.removeAttribute(MOTION_ATTRIBUTE);
    },
  };
}

// Until a window starts watching (and in unit tests that mount views alone) the page counts as active.
const ALWAYS_ACTIVE: PageActivity = { active: () => true, visible: () => true, subscribe: () => () => undefined, stop: () => undefined };
let current: PageActivity = ALWAYS_ACTIVE;

/** Starts the page's one watcher; a popup window, which never takes the focus, needs only to show. */
export function startPageActivity(needsFocus: boolean, signals: PageSignals = domSignals()): PageActivity {
  current.stop();
  const watcher = watchPageActivity(signals, { needsFocus });
  const started: PageActivity = {
    active: watcher.active,
    visible: watcher.visible,
    subscribe: watcher.subscribe,
    stop() {
      watcher.stop();
      if (current === started) current = ALWAYS_ACTIVE;
    },
  };
  current = started;
  return started;
}

export function pageActivity(): PageActivity {
  return current;
}

const subscribeToActivity = (onChange: () => void) => pageActivity().subscribe(onChange);

/** True while decoration may move: the page is shown (and focused where that counts); re-renders on each change. */
export function usePageActive(): boolean {
  return useSyncExternalStore(subscribeToActivity, () => pageActivity().active());
}

/** True while the page is shown, focused or not: what shows time or state keeps drawing then. */
export function usePageVisible(): boolean {
  return useSyncExternalStore(subscribeToActivity, () => pageActivity().visible());
}
