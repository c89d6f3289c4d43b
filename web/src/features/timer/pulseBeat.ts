/**
 * The tracking screen's stepped pulses keep to the page's beat (lib/beat):
 * every one is started at the origin of the page's animation timeline.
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
