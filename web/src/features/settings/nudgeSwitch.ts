import { setNudgeEnabled } from "@/native/commands";
import { isNoticeAccepted } from "@/features/recording/recordingNotice";

export const NUDGE_KEY = "tallomer.nudge-to-start";

/** Reminders are on unless the user turned them off. */
export function nudgeToStartEnabled(): boolean {
  try {
    return localStorage.getItem(NUDGE_KEY) !== "off";
  } catch {
    return true;
  }
}

export function setNudgeToStart(enabled: boolean): void {
  try {
    localStorage.setItem(NUDGE_KEY, enabled ? "on" : "off");
  } catch {
    // the switch shows the choice; the native side gets what storage holds
  }
  syncNudgeSwitch();
}

/** The coach nudges only when the user wants reminders and has accepted the recording notice. */
export function syncNudgeSwitch(): void {
  setNudgeEnabled(nudgeToStartEnabled() && isNoticeAccepted()).catch(() => undefined);
}
