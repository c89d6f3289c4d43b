import { saveMood as putMood, type Mood } from "@/api/endpoints";
import { localDateKey } from "@/lib/dates";

export type { Mood };

export interface MoodRow {
  value: Mood;
  label: string;
  hint: string;
  dark: string;
  mouth: string;
}

export const MOODS: readonly MoodRow[] = [
  { value: "stressed", label: "Stressed", hint: "Rough day — be kind to yourself", dark: "#dc2626", mouth: "M24 47 Q32 39 40 47" },
  { value: "low", label: "Low", hint: "Low energy, slow clock", dark: "#ea580c", mouth: "M24 45 Q32 42 40 45" },
  { value: "okay", label: "Okay", hint: "Ticking along steadily", dark: "#ca8a04", mouth: "M25 44 L39 44" },
  { value: "good", label: "Good", hint: "In a nice rhythm today", dark: "#0d9478", mouth: "M24 42 Q32 48 40 42" },
  { value: "great", label: "Great", hint: "Full flow — every tick counts", dark: "#007a6a", mouth: "M22 41 Q32 51 42 41" },
];

export function moodByValue(value: string | null | undefined): MoodRow {
  return MOODS.find((m) => m.value === value) ?? MOODS[3];
}

export const MOOD_KEY_PREFIX = "hourlooms_mood_";

export function todayMoodKey(now: number | Date = Date.now()): string {
  return `${MOOD_KEY_PREFIX}${localDateKey(now)}`;
}

export function moodToday(now: number | Date = Date.now()): string | null {
  try {
    const value = localStorage.getItem(todayMoodKey(now));
    return value ? value : null;
  } catch {
    return null;
  }
}

export function hasMoodToday(now: number | Date = Date.now()): boolean {
  return moodToday(now) !== null;
}

export function rememberMoodToday(value: string, now: number | Date = Date.now()): void {
  try {
    localStorage.setItem(todayMoodKey(now), value);
  } catch {
    // kept on screen only
  }
}

/** Send the day's mood; answers whether the service took it, never throws. */
export async function saveMood(workspaceId: string, mood: Mood, note: string, now: number | Date = Date.now()): Promise<boolean> {
  try {
    await putMood(workspaceId, mood, note.trim(), localDateKey(now));
    return true;
  } catch {
    return false;
  }
}
