// The macOS permission probes the settings screen shows, and how their
// answers add up to one line of summary.
import { invoke } from "@/native/bridge";

export interface MacPermissions {
  screen_recording: boolean;
  automation: boolean;
}
export type BrowserStatus = "granted" | "denied" | "unanswered";
export interface BrowserAccess {
  name: string;
  status: BrowserStatus;
}

export const checkMacosPermissions = () => invoke<MacPermissions>("check_macos_permissions");
export const browserAccessStatus = () => invoke<BrowserAccess[]>("browser_access_status");
export const requestBrowserAccess = (name: string) => invoke<BrowserStatus>("request_browser_access", { name });
export const openScreenRecordingSettings = () => invoke<null>("open_screen_recording_settings");
export const openAutomationSettings = () => invoke<null>("open_automation_settings");
export const openMediaSettings = (kind: "camera" | "microphone" | "notifications") =>
  invoke<null>("open_media_settings", { kind });
export const clearLocalData = () => invoke<null>("clear_local_data");

export type PermissionSummary =
  | { kind: "failed" }
  | { kind: "checking" }
  | { kind: "missing"; count: number }
  | { kind: "granted" };

export function permissionSummary(
  system: MacPermissions | null,
  browsers: BrowserAccess[] | null,
  notifications: boolean | null,
  failed: boolean,
): PermissionSummary {
  if (failed) return { kind: "failed" };
  if (system === null || browsers === null || notifications === null) return { kind: "checking" };
  const granted = [system.screen_recording, system.automation, ...browsers.map((b) => b.status === "granted"), notifications];
  const count = granted.filter((g) => !g).length;
  return count === 0 ? { kind: "granted" } : { kind: "missing", count };
}

export function permissionSummaryText(summary: PermissionSummary): string {
  switch (summary.kind) {
    case "checking":
      return "Checking…";
    case "failed":
      return "Couldn't check";
    case "granted":
      return "All granted";
    case "missing":
      return `${summary.count} need${summary.count === 1 ? "s" : ""} access`;
  }
}

export type ResultSlot = "system" | "browsers" | "notifications";
export type AppliedNumbers = Record<ResultSlot, number>;

/**
 * Whether the result of check `n` may go into `slot`: an older check's late
 * answer never replaces a newer one, while two results of the same check both apply.
 */
export function mayApply(applied: AppliedNumbers, slot: ResultSlot, n: number): boolean {
  return n >= applied[slot];
}

/** Keep only what the service replied that looks like a browser entry. */
export function readBrowserList(reply: unknown): BrowserAccess[] {
  if (!Array.isArray(reply)) throw new Error("browser_access_status answered no list");
  return reply
    .filter((b): b is { name: string; status: unknown } => !!b && typeof b === "object" && typeof (b as { name?: unknown }).name === "string")
    .map((b) => ({
      name: b.name,
      status: b.status === "granted" || b.status === "denied" ? b.status : "unanswered",
    }));
}

export const RECHECK_DELAYS_MS = [2_000, 5_000, 10_000, 20_000] as const;
