import { SECOND_MS, TICK_LAG_MS, untilNextTick } from "@/lib/beat";

/** Positions in this list are the values of the mascot's "mood" input; the art files follow the same order. */
export const MASCOT_MOODS = [
  "base", "hello", "win", "think", "focus", "sprint", "help", "recharge", "write", "shrug",
  "oops", "sad", "search", "dance", "star", "alert", "love", "paid", "offline", "lock",
  "timeout", "confused", "heavy", "slow", "saved", "mail", "bye", "upload", "uploaded", "dropped",
  "watch",
] as const;

export type MascotMood = (typeof MASCOT_MOODS)[number];

export const MASCOT_FILES = { light: "/rive/mira-mascot.riv", dark: "/rive/mira-mascot-dark.riv" } as const;

export const MASCOT_MACHINE = "Mascot";

/** The input value of a mood; a name the list does not hold gives −1. */
export function mascotMoodIndex(name: string): number {
  return (MASCOT_MOODS as readonly string[]).indexOf(name);
}

/** Whether a change of the keystroke count should make the mascot react. */
export function keystrokeFires(previous: number | undefined, next: number | undefined): boolean {
  return previous !== undefined && next !== undefined && next > previous;
}

/** How long the mascot moves after a mood change when motion is reduced. */
export const STILL_SETTLE_MS = 450;

/** How often the mascot blinks while it may move, in whole seconds of the page's timeline; between blinks a still mood draws nothing. */
export const BLINK_EVERY_S = 4;

/** Values of the "blink" input: the eyelid poses of the art files. */
export const EYES_OPEN = 0;
export const EYES_HALF = 1;
export const EYES_SHUT = 2;

/** One blink: each eyelid pose and when it shows, in milliseconds from the blink's start; the last opens the eyes. */
export const BLINK_POSES: readonly (readonly [number, number])[] = [
  [0, EYES_HALF],
  [50, EYES_SHUT],
  [140, EYES_OPEN],
];

/**
 * Milliseconds from `timelineMs` to the next blink: the next tick of the
 * page's beat on a whole multiple of `BLINK_EVERY_S` seconds, so the blink
 * starts in the frame the other steps due then already draw.
 */
export function untilNextBlink(timelineMs: number): number {
  const wait = untilNextTick(timelineMs);
  const second = Math.round((timelineMs + wait - TICK_LAG_MS) / SECOND_MS);
  return wait + (((BLINK_EVERY_S - (second % BLINK_EVERY_S)) % BLINK_EVERY_S) * SECOND_MS);
}
