import { useEffect } from "react";
import "./tooltips.css";

// The web view draws a title's tooltip where the pointer last moved and leaves it
// there until the pointer moves again, over whatever the page does meanwhile. So
// the page takes the title off the element the pointer rests on (the web view then
// has none to show) and draws the tip itself, closing it as soon as its element
// moves, is covered or goes, or the pointer leaves the element or the window.

/** How long the pointer rests on an element before its tip shows. */
export const TIP_DELAY_MS = 500;
/** Where an element's title waits while the page holds it. */
export const HELD_TITLE = "data-hl-title";
const LENT_NAME = "data-hl-lent-name";
const GAP = 6;

export interface TipClock {
  set(run: () => void, ms: number): unknown;
  clear(handle: unknown): void;
}

const realClock: TipClock = {
  set: (run, ms) => setTimeout(run, ms),
  clear: (handle) => clearTimeout(handle as ReturnType<typeof setTimeout>),
};

/** The titled elements under `start`, nearest first. */
function titledChain(start: EventTarget | null): Element[] {
  const chain: Element[] = [];
  for (let el = start instanceof Element ? start : null; el; el = el.parentElement) {
    if (el.getAttribute("title") || el.hasAttribute(HELD_TITLE)) chain.push(el);
  }
  return chain;
}

function hold(el: Element): void {
  const title = el.getAttribute("title");
  if (!title) return;
  el.setAttribute(HELD_TITLE, title);
  el.removeAttribute("title");
  // An element named only by its title keeps its name while the title is held.
  if (!el.hasAttribute("aria-label") && !el.hasAttribute("aria-labelledby") && !el.textContent?.trim()) {
    el.setAttribute("aria-label", title);
    el.setAttribute(LENT_NAME, "");
  }
}

function release(el: Element): void {
  const title = el.getAttribute(HELD_TITLE);
  el.removeAttribute(HELD_TITLE);
  if (title !== null && !el.hasAttribute("title")) el.setAttribute("title", title);
  if (el.hasAttribute(LENT_NAME)) {
    el.removeAttribute(LENT_NAME);
    el.removeAttribute("aria-label");
  }
}

function moved(a: DOMRect, b: DOMRect): boolean {
  return Math.abs(a.left - b.left) >= 1 || Math.abs(a.top - b.top) >= 1 || Math.abs(a.width - b.width) >= 1 || Math.abs(a.height - b.height) >= 1;
}

/** Draw the page's own tooltips for every titled element of `doc`; the returned function ends it. */
export function installTooltips(doc: Document = document, clock: TipClock = realClock, delayMs = TIP_DELAY_MS): () => void {
  const win = doc.defaultView;
  let held: Element[] = [];
  let pointer: { x: number; y: number } | null = null;
  let timer: unknown = null;
  let tip: HTMLElement | null = null;
  // Where the element was when its tip showed.
  let shownAt: DOMRect | null = null;
  let watch: { mutations: MutationObserver; sizes: ResizeObserver | null } | null = null;

  const trigger = () => held[0] ?? null;

  function hideTip(): void {
    if (timer !== null) clock.clear(timer);
    timer = null;
    tip?.remove();
    tip = null;
    shownAt = null;
  }

  /** Close the tip and keep the titles held: the element shows no tip again until the pointer leaves it. */
  function dismiss(): void {
    hideTip();
  }

  function leave(): void {
    hideTip();
    stopWatching();
    for (const el of held) release(el);
    held = [];
  }

  function show(): void {
    timer = null;
    const el = trigger();
    const text = el?.getAttribute(HELD_TITLE);
    if (!el || !text || !el.isConnected) return;
    tip = doc.createElement("div");
    tip.className = "hl-tip";
    tip.setAttribute("role", "tooltip");
    tip.textContent = text;
    doc.body.appendChild(tip);
    place(el, tip);
    shownAt = el.getBoundingClientRect();
  }

  function place(el: Element, box: HTMLElement): void {
    const at = el.getBoundingClientRect();
    const width = win?.innerWidth ?? 0;
    const height = win?.innerHeight ?? 0;
    const own = box.getBoundingClientRect();
    const left = Math.max(GAP, Math.min(at.left + at.width / 2 - own.width / 2, width - own.width - GAP));
    const below = at.bottom + GAP;
    const top = below + own.height <= height - GAP ? below : Math.max(GAP, at.top - own.height - GAP);
    box.style.left = `${Math.round(left)}px`;
    box.style.top = `${Math.round(top)}px`;
  }

  /** After any change of the page: the tip goes when its element went, moved or is covered. */
  function check(): void {
    const el = trigger();
    if (!el) return;
    if (!el.isConnected) return leave();
    // A title the page set anew while it was held is the one to show.
    if (el.getAttribute("title")) {
      hold(el);
      if (tip) tip.textContent = el.getAttribute(HELD_TITLE);
    }
    const now = el.getBoundingClientRect();
    if (shownAt && moved(now, shownAt)) return dismiss();
    if (now.width === 0 || now.height === 0) return;
    // The element slid away from under a pointer that stayed put.
    const at = pointer ?? { x: now.left + now.width / 2, y: now.top + now.height / 2 };
    if (at.x < now.left || at.x >= now.right || at.y < now.top || at.y >= now.bottom) return dismiss();
    const top = typeof doc.elementFromPoint === "function" ? doc.elementFromPoint(at.x, at.y) : null;
    if (top && !el.contains(top)) dismiss();
  }

  function startWatching(): void {
    if (watch || !win) return;
    const mutations = new win.MutationObserver(check);
    mutations.observe(doc.body, { subtree: true, childList: true, attributes: true, characterData: true });
    const sizes = typeof win.ResizeObserver === "function" ? new win.ResizeObserver(check) : null;
    sizes?.observe(doc.documentElement);
    watch = { mutations, sizes };
    win.addEventListener("resize", check);
    win.addEventListener("scroll", check, true);
  }

  function stopWatching(): void {
    if (!watch) return;
    watch.mutations.disconnect();
    watch.sizes?.disconnect();
    watch = null;
    win?.removeEventListener("resize", check);
    win?.removeEventListener("scroll", check, true);
  }

  function take(chain: Element[]): void {
    held = chain;
    for (const el of chain) hold(el);
    timer = clock.set(show, delayMs);
    startWatching();
  }

  const onOver = (event: MouseEvent) => {
    const chain = titledChain(event.target);
    if (chain[0] === trigger()) return;
    leave();
    if (chain.length > 0) take(chain);
  };
  const onOut = (event: MouseEvent) => {
    const el = trigger();
    const to = event.relatedTarget;
    if (el && !(to instanceof Node && el.contains(to))) leave();
  };
  const onMove = (event: MouseEvent) => {
    pointer = { x: event.clientX, y: event.clientY };
  };
  const onHidden = () => {
    if (doc.visibilityState === "hidden") leave();
  };

  const listeners: [EventTarget | null, string, EventListener, boolean][] = [
    [doc, "mouseover", onOver as EventListener, true],
    [doc, "mouseout", onOut as EventListener, true],
    [doc, "mousemove", onMove as EventListener, true],
    [doc, "mousedown", dismiss, true],
    [doc, "keydown", dismiss, true],
    [doc, "wheel", dismiss, true],
    [doc.documentElement, "mouseleave", leave, false],
    [doc, "visibilitychange", onHidden, false],
    [win, "blur", leave, false],
  ];
  for (const [target, type, listener, capture] of listeners) target?.addEventListener(type, listener, capture);

  return () => {
    for (const [target, type, listener, capture] of listeners) target?.removeEventListener(type, listener, capture);
    leave();
  };
}

/** The page's tooltips, for as long as the view is mounted. */
export function PageTooltips() {
  useEffect(() => installTooltips(), []);
  return null;
}
