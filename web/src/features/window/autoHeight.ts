// The main window cannot be resized by hand; its height follows the screen it
// shows. All plan values are logical points; what the host reports in
// physical pixels is divided by the scale factor first.
import { currentWindow, type Monitor, type PhysicalPosition, type PhysicalSize } from "@/native/window";

export const WINDOW_WIDTH = 420;
export const MIN_PAGE_HEIGHT = 240;
export const BOTTOM_MARGIN = 8;
export const CONTENT_PADDING = 2;
export const SETTLE_MS = 80;
/** A shortfall is learned only strictly between these. */
export const SHORTFALL_MIN = 1;
export const SHORTFALL_MAX = 120;
/** The longest a fit waits for the page's fonts before it measures anyway. */
export const FONT_WAIT_MS = 1500;

export interface FitPlan {
  inner: number;
  top: number | null;
}

/** The page height to ask for and, when the window grows past the work area's bottom, its new top edge. */
export function planWindowFit(
  content: number,
  frame: number,
  workTop: number,
  workHeight: number,
  outerTop: number,
  current: number,
  min: number,
  margin: number,
): FitPlan {
  const f = Math.max(0, frame);
  const maxInner = Math.max(min, workHeight - f - margin);
  const inner = Math.min(Math.max(content, min), maxInner);
  const bottom = workTop + workHeight - margin;
  if (inner <= current + 1) return { inner, top: null };
  let top = outerTop;
  if (top + f + inner > bottom) top = bottom - f - inner;
  if (top < workTop) top = workTop;
  return { inner, top: Math.abs(top - outerTop) <= 1 ? null : top };
}

/** What a fit needs of the window; the real one is the page's own window. */
export interface FitWindow {
  isMinimized(): Promise<boolean>;
  isVisible(): Promise<boolean>;
  outerSize(): Promise<PhysicalSize>;
  innerSize(): Promise<PhysicalSize>;
  outerPosition(): Promise<PhysicalPosition>;
  scaleFactor(): Promise<number>;
  currentMonitor(): Promise<Monitor | null>;
  setSize(size: { type: "Logical"; width: number; height: number }): Promise<unknown>;
  setPosition(position: { type: "Physical"; x: number; y: number }): Promise<unknown>;
  onFocusChanged(handler: (focused: boolean) => void): Promise<() => void>;
}

export interface FitEnvironment {
  window: FitWindow;
  /** The page's current inner height in logical points. */
  pageHeight(): number;
  /** The screen's available area, used when the host reports no monitor. */
  screenArea(): { top: number | undefined; height: number | undefined };
  requestFrame(run: () => void): number;
  cancelFrame(id: number): void;
  sleep(ms: number): Promise<void>;
  observeSize(element: Element, changed: () => void): () => void;
  /** While fonts that the page's text asked for are loading: resolves once they are in. Otherwise null. */
  fontsPending(): Promise<unknown> | null;
}

/** Shared by every screen of the page: a switch of screen reuses what an earlier one learned. */
export const pageFit = { shortfall: 0, cap: null as number | null };

export function resetPageFitForTests(): void {
  pageFit.shortfall = 0;
  pageFit.cap = null;
}

export function browserEnvironment(): FitEnvironment {
  return {
    window: currentWindow,
    pageHeight: () => window.innerHeight,
    screenArea: () => {
      const s = window.screen as Screen & { availTop?: number };
      return { top: s?.availTop, height: s?.availHeight || undefined };
    },
    requestFrame: (run) => window.requestAnimationFrame(run),
    cancelFrame: (id) => window.cancelAnimationFrame(id),
    sleep: (ms) => new Promise((r) => setTimeout(r, ms)),
    observeSize(element, changed) {
      if (typeof ResizeObserver === "undefined") return () => undefined;
      const observer = new ResizeObserver(() => changed());
      observer.observe(element);
      return () => observer.disconnect();
    },
    fontsPending: () => {
      const fonts = document.fonts;
      if (fonts?.status !== "loading") return null;
      // WebKit can hand out an already settled `ready` while loads run, so wait
      // for the set to say it is done; a load that never ends costs FONT_WAIT_MS.
      return new Promise<void>((done) => {
        const finish = () => {
          if (fonts.status === "loading") return;
          stop();
        };
        const timer = setTimeout(() => stop(), FONT_WAIT_MS);
        const stop = () => {
          clearTimeout(timer);
          fonts.removeEventListener("loadingdone", finish);
          fonts.removeEventListener("loadingerror", finish);
          done();
        };
        fonts.addEventListener("loadingdone", finish);
        fonts.addEventListener("loadingerror", finish);
      });
    },
  };
}

/** Fit the window to `element` now, on every size change and on focus; returns the detach. */
export function attachAutoHeight(element: Element, env: FitEnvironment = browserEnvironment()): () => void {
  let busy = false;
  let again = false;
  let detached = false;
  let frame: number | null = null;

  const fit = async (): Promise<void> => {
    if (detached) return;
    if (busy) {
      again = true;
      return;
    }
    busy = true;
    try {
      const measure = () => Math.ceil(element.getBoundingClientRect().height) + CONTENT_PADDING;
      let content = measure();
      // Text laid out in a stand-in face while its own font loads has another
      // height: fitting to it would resize the window twice.
      const fonts = env.fontsPending();
      if (fonts) {
        await fonts;
        if (detached) return;
        content = measure();
      }
      if (pageFit.cap !== null) {
        const wanted = Math.min(Math.max(content, MIN_PAGE_HEIGHT), pageFit.cap);
        if (Math.abs(wanted - env.pageHeight()) <= 1) return;
      }
      const [minimized, visible] = await Promise.all([env.window.isMinimized(), env.window.isVisible()]);
      if (detached || minimized || !visible) return;
      const [outer, inner, position, scale, monitor] = await Promise.all([
        env.window.outerSize(),
        env.window.innerSize(),
        env.window.outerPosition(),
        env.window.scaleFactor(),
        env.window.currentMonitor(),
      ]);
      if (detached) return;
      const s = Number(scale) > 0 ? Number(scale) : 1;
      let workTop: number;
      let workHeight: number;
      if (monitor) {
        workTop = monitor.workArea.position.y / s;
        workHeight = monitor.workArea.size.height / s;
      } else {
        const area = env.screenArea();
        workTop = area.top ?? 0;
        workHeight = area.height ?? 900;
      }
      const frameHeight = Math.max((outer.height - inner.height) / s, pageFit.shortfall);
      const current = env.pageHeight();
      const plan = planWindowFit(content, frameHeight, workTop, workHeight, position.y / s, current, MIN_PAGE_HEIGHT, BOTTOM_MARGIN);
      pageFit.cap = Math.max(MIN_PAGE_HEIGHT, workHeight - Math.max(0, frameHeight) - BOTTOM_MARGIN);
      if (plan.top !== null && monitor) {
        await env.window.setPosition({ type: "Physical", x: position.x, y: Math.round(plan.top * s) });
      }
      if (Math.abs(plan.inner - current) > 1) {
        await env.window.setSize({ type: "Logical", width: WINDOW_WIDTH, height: plan.inner + pageFit.shortfall });
        await env.sleep(SETTLE_MS);
        if (detached) return;
        const shortfall = plan.inner - env.pageHeight();
        if (shortfall > SHORTFALL_MIN && shortfall < SHORTFALL_MAX) {
          pageFit.shortfall += shortfall;
          await env.window.setSize({ type: "Logical", width: WINDOW_WIDTH, height: plan.inner + pageFit.shortfall });
        }
      }
    } catch (error) {
      console.warn("[autoHeight] fitting the window failed:", error);
    } finally {
      busy = false;
      if (again && !detached) {
        again = false;
        void fit();
      }
    }
  };

  const fitNextFrame = () => {
    if (detached) return;
    if (frame !== null) env.cancelFrame(frame);
    frame = env.requestFrame(() => {
      frame = null;
      void fit();
    });
  };

  const stopObserving = env.observeSize(element, fitNextFrame);
  let stopFocus: (() => void) | null = null;
  env.window
    .onFocusChanged((focused) => {
      if (!focused || detached) return;
      pageFit.cap = null;
      fitNextFrame();
    })
    .then((stop) => (detached ? stop() : (stopFocus = stop)))
    .catch(() => undefined);

  void fit();

  return () => {
    detached = true;
    if (frame !== null) env.cancelFrame(frame);
    frame = null;
    stopObserving();
    stopFocus?.();
  };
}
