// Whether this app may post notifications. On macOS the native side asks the
// notification centre; elsewhere the framework's notification service answers.
import { invoke } from "@/native/bridge";
import {
  isNotificationPermissionGranted,
  requestNotificationPermission as requestFrameworkPermission,
} from "@/native/services";

export type NotificationStatus =
  | "authorized"
  | "provisional"
  | "denied"
  | "notDetermined"
  | "unknown"
  | "timeout"
  | "unsupported";

type Cached = "unknown" | "granted" | "denied";

let cache: Cached = "unknown";

export function resetNotificationCacheForTests(): void {
  cache = "unknown";
}

export function isMac(): boolean {
  return typeof navigator !== "undefined" && navigator.userAgent.includes("Mac");
}

const nativePermission = (prompt: boolean) => invoke<boolean>("native_notification_permission", { prompt });

/** Ask once per window; after a refusal only re-read, so the system prompt is not pushed again. */
export async function requestNotificationPermission(): Promise<boolean> {
  if (cache === "granted") return true;
  if (cache === "denied") {
    if (!isMac()) return false;
    const granted = await nativePermission(false).catch(() => false);
    if (granted === true) cache = "granted";
    return granted === true;
  }
  try {
    let granted: boolean;
    if (isMac()) {
      granted = (await nativePermission(false)) === true;
      if (!granted) granted = (await nativePermission(true)) === true;
    } else {
      granted = (await isNotificationPermissionGranted()) === true;
      if (!granted) granted = (await requestFrameworkPermission()) === "granted";
    }
    cache = granted ? "granted" : "denied";
    return granted;
  } catch {
    cache = "denied";
    return false;
  }
}

export async function notificationStatus(): Promise<NotificationStatus | string> {
  try {
    if (isMac()) return await invoke<string>("notification_status");
    return (await isNotificationPermissionGranted()) === true ? "authorized" : "notDetermined";
  } catch {
    return "unknown";
  }
}

export async function notificationsAllowed(): Promise<boolean> {
  const status = await notificationStatus();
  return status === "authorized" || status === "provisional";
}
