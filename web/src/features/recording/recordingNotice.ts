import { setRecordingAllowed } from "@/native/commands";
import { openExternal } from "@/native/services";
import { LOCAL_OWNER_KEY } from "@/features/ledger/localData";

export const NOTICE_VERSION = 3;
export const PRIVACY_URL = "https://tallomer.app/privacy";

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
    const stored = localStorage.getItem(noticeStorageKey());
    if (stored === null || stored.trim() === "") return false;
    return Number(stored) >= NOTICE_VERSION;
  } catch {
    return false;
  }
}

export function sendRecordingAllowed(): void {
  setRecordingAllowed(isNoticeAccepted()).catch(() => undefined);
}

export function acceptNotice(): void {
  try {
    localStorage.setItem(noticeStorageKey(), String(NOTICE_VERSION));
  } catch {
    // The answer still counts for this start; the notice shows again next time.
  }
  sendRecordingAllowed();
}

export type NoticeOpener = (answer: (accepted: boolean) => void) => void;

let gate: NoticeOpener | null = null;

/** The mounted notice modal registers how to open it; null when it unmounts. */
export function registerNoticeGate(opener: NoticeOpener | null): void {
  gate = opener;
}

/** True once the user has accepted the notice; asks through the mounted gate when needed. */
export function requestNoticeAcceptance(): Promise<boolean> {
  if (isNoticeAccepted()) return Promise.resolve(true);
  const opener = gate;
  if (!opener) return Promise.resolve(false);
  return new Promise((resolve) =>
    opener((accepted) => {
      if (accepted) acceptNotice();
      resolve(accepted);
    }),
  );
}

/** Only a secure web address leaves for the default browser. */
export function isSafeExternalUrl(address: string): boolean {
  try {
    return new URL(address).protocol === "https:";
  } catch {
    return false;
  }
}

export function openPrivacyPolicy(address: string = PRIVACY_URL): void {
  if (!isSafeExternalUrl(address)) return;
  openExternal(address).catch(() => undefined);
}
