// Typed wrappers of the native commands. Argument keys are camelCase and an
// absent optional goes over as null.
import { invoke } from "./bridge";

export interface ApiReply {
  status: number;
  body: string;
}
export interface AppEnvironment {
  name: string;
  wsBase: string;
  updates: boolean;
}
export interface SessionUser {
  id: string;
  email: string;
  name: string | null;
  image: string | null;
}
export interface RunningTimer {
  id: string;
  workspaceId: string;
  projectCode: string;
  taskCode: string;
  taskTitle: string;
  sectionId: string | null;
  sectionName: string | null;
  startedAt: string;
  elapsed: number;
  observedAtMs: number;
}
export interface SyncRunningReply {
  running: RunningTimer | null;
  holding: boolean;
  needsNotice: boolean;
}

export const apiRequest = (method: string, path: string, body: unknown = null) =>
  invoke<ApiReply>("api_request", { method, path, body: body === undefined ? null : body });
export const appEnvironment = () => invoke<AppEnvironment>("app_environment");

export const authSession = () => invoke<SessionUser | null>("auth_session");
export const authBrowserStart = (email: string | null) =>
  invoke<string>("auth_browser_start", { email });
export const authBrowserCancel = () => invoke<null>("auth_browser_cancel");
export const authSignOut = () => invoke<null>("auth_sign_out");
export const forgetSession = () => invoke<null>("forget_session");

export const kvRead = (key: string) => invoke<string | null>("kv_read", { key });
export const kvWrite = (key: string, value: string) => invoke<null>("kv_write", { key, value });

export const updateTrayTitle = (title: string | null) => invoke<null>("update_tray_title", { title });
/** The host shows the title for `elapsed` seconds and advances it each second on its own, until told null. */
export const tickTrayTitle = (elapsed: number | null) => invoke<null>("tick_tray_title", { elapsed });
/** Whether a tray host (a panel) holds the icon; without one the title shows nowhere. */
export const trayHosted = () => invoke<boolean>("tray_hosted");
export const updateTrayMenu = (running: boolean, activeLabel: string | null) =>
  invoke<null>("update_tray_menu", { running, activeLabel });
export const quitApp = () => invoke<null>("quit_app");

export const startSessionTracking = (workspaceId: string, sessionId: string | null) =>
  invoke<null>("start_session_tracking", { workspaceId, sessionId });
export const endSessionTracking = () => invoke<null>("end_session_tracking");
export const startTracking = (sessionId: string, taskId: string, workspaceId: string | null) =>
  invoke<null>("start_tracking", { sessionId, taskId, workspaceId });
export const stopTracking = () => invoke<null>("stop_tracking");
export const startActivitySync = (workspaceId: string, projectId: string) =>
  invoke<null>("start_activity_sync", { workspaceId, projectId });
export const stopActivitySync = () => invoke<null>("stop_activity_sync");

export const syncRunningTimer = () => invoke<SyncRunningReply>("sync_running_timer");
export const setRecordingAllowed = (allowed: boolean) =>
  invoke<null>("set_recording_allowed", { allowed });
export const setPresenceWorkspace = (workspaceId: string | null) =>
  invoke<null>("set_presence_workspace", { workspaceId });
export const setNudgeEnabled = (enabled: boolean) => invoke<null>("set_nudge_enabled", { enabled });
export const windowBlurred = () => invoke<null>("window_blurred");

export const nudgeReady = () => invoke<null>("nudge_ready");
export const nudgeOpen = () => invoke<null>("nudge_open");
export const nudgeClose = () => invoke<null>("nudge_close");

export const openChangelog = () => invoke<null>("open_changelog");
export const fetchChangelog = () => invoke<string>("fetch_changelog");
export const idleStopHeard = (sessionId: string) => invoke<boolean>("idle_stop_heard", { sessionId });
export interface WindowBehind {
  app: string;
  title: string;
  url: string | null;
}
export const peekWindowBehind = () => invoke<WindowBehind | null>("peek_window_behind");
