import { setRecordingAllowed } from "@/native/commands";
import { LOCAL_OWNER_KEY } from "@/features/ledger/localData";

export const NOTICE_VERSION = 3;

export function noticeStorageKey(): string {
  let owner: string | null = null;
  try {
    owner = localStorage.getItem(LOCAL_OWNER_KEY);
  } catch {
    owner = null;
  }
  return `tallomer.recording-notice.${owner ?? "nobody"}`;
}

export function isNoticeAccepted(): boolean {
  try {
    const value = Number(localStorage.getItem(noticeStorageKey()) ?? Number.NaN);
    return value >= NOTICE_VERSION;
  } catch {
    return false;
  }
}

export function sendRecordingAllowed(): void {
  setRecordingAllowed(isNoticeAccepted()).catch(() => undefined);
}
