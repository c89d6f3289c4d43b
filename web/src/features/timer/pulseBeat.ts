/**
 * The tracking screen's stepped pulses and its per-second tick change on one
 * shared beat. In software rendering each separate instant at which anything
 * changes costs a whole frame in the web and the UI process, however small the
 * change; changes that fall on the same instant share a frame. So every
 * stepped pulse is started at the origin of the page's animation timeline and
 * the tick falls on the timeline's whole seconds.
 */

import { MOTION_ATTRIBUTE } from "@/features/window/pageActivity";

/** The part of a running animation the beat needs; a CSS animation is one. */
export interface BeatAnimation {
  readonly playState: string;
  startTime: number | null;
  readonly animationName?: string;
  readonly effect: { getKeyframes?: () => { easing?: string }[] } | null;
}

/** The keyframes of the pulses that step on the beat. */
export const BEAT_PULSES: ReadonlySet<string> = new Set(["hl-pulse", "hl-head"]);

const SECOND_MS = 1000;

/** Ticks are asked for this long after a whole second; their change joins the frame of the steps due at that second. */
export const TICK_LAG_MS = 2;

function stepped(animation: BeatAnimation): boolean {
  try {
    return (animation.effect?.getKeyframes?.() ?? []).some((k) => /^step(s\(|-start|-end)/.test(k.easing ?? ""));
  } catch {
    return false;
  }
}

/**
 * Puts every running stepped pulse on the timeline's origin; a paused one is
 * left alone, as setting its start would make it play. True when one moved.
 */
export function alignPulses(animations: Iterable<BeatAnimation>): boolean {
  let moved = false;
  for (const animation of animations) {
    if (animation.playState !== "running" || animation.startTime === 0) continue;
    if (!BEAT_PULSES.has(animation.animationName ?? "") || !stepped(animation)) continue;
    animation.startTime = 0;
    moved = true;
  }
  return moved;
}

/** Milliseconds from `timelineMs` to the next tick of the beat: just after the next whole second, never zero. */
export function untilNextTick(timelineMs: number): number {
  return SECOND_MS - ((((timelineMs - TICK_LAG_MS) % SECOND_MS) + SECOND_MS) % SECOND_MS);
}

/**
 * Keeps the document's stepped pulses on the beat: when one starts (a new head
 * cell, a timer that starts) and when the page's motion resumes after a pause,
 * which shifts a CSS animation's start by the time it was held.
 */
export function keepPulsesOnBeat(doc: Document = document): () => void {
  if (typeof doc.getAnimations !== "function") return () => undefined;
  const align = () => void alignPulses(doc.getAnimations() as unknown as BeatAnimation[]);
  doc.addEventListener("animationstart", align);
  const observer = typeof MutationObserver === "undefined" ? null : new MutationObserver(align);
  observer?.observe(doc.documentElement, { attributes: true, attributeFilter: [MOTION_ATTRIBUTE] });
  align();
  return () => {
    doc.removeEventListener("animationstart", align);
    observer?.disconnect();
  };
}
