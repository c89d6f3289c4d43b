// Framework services: shell, application, process, notification, updater.
import { invoke } from "./bridge";

export const openExternal = (path: string) => invoke<null>("plugin:shell|open", { path });

export const appVersion = () => invoke<string>("plugin:app|version");

export const relaunch = () => invoke<null>("plugin:process|restart");
export const exitProcess = (code = 0) => invoke<null>("plugin:process|exit", { code });

export const isNotificationPermissionGranted = () =>
  invoke<boolean | null>("plugin:notification|is_permission_granted");
export type NotificationPermission = "granted" | "denied" | "default";
export const requestNotificationPermission = () =>
  invoke<NotificationPermission>("plugin:notification|request_permission");

interface UpdateMetadata {
  rid: number;
  currentVersion: string;
  version: string;
  date: string | null;
  body: string | null;
}

/** An update the feed offers; holds a host resource until closed or installed. */
export class Update {
  readonly rid: number;
  readonly currentVersion: string;
  readonly version: string;
  readonly date: string | null;
  readonly body: string | null;
  constructor(meta: UpdateMetadata) {
    this.rid = meta.rid;
    this.currentVersion = meta.currentVersion;
    this.version = meta.version;
    this.date = meta.date ?? null;
    this.body = meta.body ?? null;
  }
  downloadAndInstall(): Promise<null> {
    return invoke<null>("plugin:updater|download_and_install", { rid: this.rid });
  }
  close(): Promise<null> {
    return invoke<null>("plugin:resources|close", { rid: this.rid });
  }
}

export async function checkForUpdate(): Promise<Update | null> {
  const meta = await invoke<UpdateMetadata | null>("plugin:updater|check");
  return meta ? new Update(meta) : null;
}
