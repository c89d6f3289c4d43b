import { setNudgeEnabled } from "@/native/commands";
import { isNoticeAccepted } from "@/features/recording/recordingNotice";

export const NUDGE_KEY = "tallomer.nudge-to-start";

export function nudgeToStartEnabled(): boolean {
  try {
    return localStorage.getItem(NUDGE_KEY) !== "off";
  } catch {
    return true;
  }
}

export function syncNudgeSwitch(): void {
  setNudgeEnabled(nudgeToStartEnabled() && isNoticeAccepted()).catch(() => undefined);
}
