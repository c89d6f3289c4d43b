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

/** How often the mascot blinks while it may move; between blinks a still mood draws nothing. */
export const BLINK_EVERY_MS = 4000;
