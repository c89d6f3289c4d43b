import { BookOpen, ChevronRight, LoaderCircle, X } from "lucide-react";
import { useCallback, useEffect, useRef, useState } from "react";
import { ThemePicker } from "@/components/ui/theme-picker";
import { openChangelog } from "@/native/commands";
import { isMacos, usePlatform } from "@/native/platform";
import { appVersion } from "@/native/services";
import { useAuthStore } from "@/features/auth/authStore";
import { PrivacyPolicyLink, RecordingNoticeContent } from "@/features/recording/RecordingNoticeGate";
import { useToast } from "@/features/toast/toast";
import { useTimerStore } from "@/features/timer/timerStore";
import { useUpdater } from "@/features/updates/useUpdater";
import { useAutoHeight } from "@/features/window/useAutoHeight";
import { notificationsAllowed, notificationStatus, requestNotificationPermission } from "./notificationPermission";
import { nudgeToStartEnabled, setNudgeToStart } from "./nudgeSwitch";
import {
  browserAccessStatus,
  checkMacosPermissions,
  clearLocalData,
  mayApply,
  openAutomationSettings,
  openMediaSettings,
  openScreenRecordingSettings,
  permissionSummary,
  permissionSummaryText,
  readBrowserList,
  RECHECK_DELAYS_MS,
  requestBrowserAccess,
  type AppliedNumbers,
  type BrowserAccess,
  type MacPermissions,
  type ResultSlot,
} from "./permissions";
import { Collapsible, CollapsibleContent, CollapsibleTrigger, PermissionRow, RefreshIcon, Switch } from "./primitives";
import "./settings.css";

export const CLEAR_ARM_MS = 5_000;

export interface SettingsScreenProps {
  onClose: () => void;
  onLogout: () => void;
  onQuit: () => void;
}

/** The quit shortcut as the platform writes it; the macOS form until the platform is known. */
function quitShortcut(platform: string): string {
  return platform === "" || platform === "macos" ? "⌘Q" : "Ctrl+Q";
}

export function SettingsScreen({ onClose, onLogout, onQuit }: SettingsScreenProps) {
  const user = useAuthStore((s) => s.user);
  const toast = useToast();
  const updater = useUpdater();
  const root = useRef<HTMLElement>(null);
  useAutoHeight(root);

  const platform = usePlatform();
  const [version, setVersion] = useState("");
  const [nudge, setNudge] = useState(nudgeToStartEnabled);
  const [recordsOpen, setRecordsOpen] = useState(false);
  const [permsOpen, setPermsOpen] = useState(false);
  const [checkedMark, setCheckedMark] = useState(false);
  const [system, setSystem] = useState<MacPermissions | null>(null);
  const [browsers, setBrowsers] = useState<BrowserAccess[] | null>(null);
  const [notifications, setNotifications] = useState<boolean | null>(null);
  const [failed, setFailed] = useState(false);
  const [checking, setChecking] = useState(false);
  const [requesting, setRequesting] = useState<string | null>(null);
  const [armed, setArmed] = useState(false);

  const live = useRef(true);
  const platformRef = useRef("");
  const checkNumber = useRef(0);
  const newestRun = useRef(0);
  const applied = useRef<AppliedNumbers>({ system: 0, browsers: 0, notifications: 0 });
  const rechecks = useRef<ReturnType<typeof setTimeout>[]>([]);
  const armTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const armedRef = useRef(false);

  /** Put a result into its slot unless a newer check already filled it. */
  const apply = useCallback((slot: ResultSlot, n: number, set: () => void): boolean => {
    if (!live.current || !mayApply(applied.current, slot, n)) return false;
    applied.current[slot] = n;
    set();
    return true;
  }, []);

  const rereadNotifications = useCallback(
    (n: number) => {
      void notificationsAllowed().then((allowed) => apply("notifications", n, () => setNotifications(allowed)));
    },
    [apply],
  );

  const runPermissionCheck = useCallback(async () => {
    if (!isMacos(platformRef.current)) return;
    const n = ++checkNumber.current;
    newestRun.current = n;
    setChecking(true);
    rereadNotifications(n);
    const browserList = browserAccessStatus().then(readBrowserList);
    browserList.catch(() => undefined);
    let failure: unknown = null;
    try {
      const reply = await checkMacosPermissions();
      apply("system", n, () => setSystem({ screen_recording: reply?.screen_recording === true, automation: reply?.automation === true })) &&
        setFailed(false);
    } catch (error) {
      failure = error;
    }
    try {
      const list = await browserList;
      apply("browsers", n, () => setBrowsers(list));
    } catch (error) {
      failure ??= error;
    }
    if (failure !== null) {
      console.warn("[Settings] Permission check failed:", failure);
      apply("system", n, () => setFailed(true));
    }
    if (live.current && newestRun.current === n) setChecking(false);
  }, [apply, rereadNotifications]);

  const scheduleRechecks = useCallback(() => {
    rechecks.current.forEach(clearTimeout);
    rechecks.current = RECHECK_DELAYS_MS.map((ms) => setTimeout(() => void runPermissionCheck(), ms));
  }, [runPermissionCheck]);

  useEffect(() => {
    live.current = true;
    appVersion()
      .then((v) => live.current && typeof v === "string" && setVersion(v))
      .catch(() => undefined);
    return () => {
      live.current = false;
      rechecks.current.forEach(clearTimeout);
      rechecks.current = [];
      if (armTimer.current) clearTimeout(armTimer.current);
    };
  }, []);

  useEffect(() => {
    platformRef.current = platform;
    if (isMacos(platform)) void runPermissionCheck();
  }, [platform, runPermissionCheck]);

  const openPane = (open: () => Promise<unknown>) => {
    open()
      .then(() => scheduleRechecks())
      .catch(() => undefined);
  };

  const grantBrowser = async (entry: BrowserAccess) => {
    if (entry.status === "denied") {
      openPane(openAutomationSettings);
      return;
    }
    setRequesting(entry.name);
    try {
      const status = await requestBrowserAccess(entry.name);
      if (status === "denied") {
        toast.show(`${entry.name} access was refused. Turn it on in System Settings → Automation.`, "warning");
      }
    } catch {
      // a full check below shows where things stand
    } finally {
      if (live.current) setRequesting(null);
      void runPermissionCheck();
    }
  };

  const grantNotifications = async () => {
    try {
      await requestNotificationPermission();
      const status = await notificationStatus();
      if (status === "authorized" || status === "provisional") {
        toast.show("Notifications enabled", "success");
      } else {
        toast.show(
          status === "notDetermined"
            ? "macOS didn't show the prompt — opening System Settings"
            : "Notifications are blocked — enable Tallomer in System Settings",
          "error",
        );
        await openMediaSettings("notifications");
      }
    } catch {
      await openMediaSettings("notifications").catch(() => undefined);
    }
    rereadNotifications(++checkNumber.current);
  };

  const onClear = async () => {
    if (useTimerStore.getState().running) {
      toast.show("Stop the timer first: clearing now would erase activity not yet sent.", "warning");
      return;
    }
    if (!armedRef.current) {
      armedRef.current = true;
      setArmed(true);
      armTimer.current = setTimeout(() => {
        armedRef.current = false;
        setArmed(false);
      }, CLEAR_ARM_MS);
      return;
    }
    armedRef.current = false;
    setArmed(false);
    if (armTimer.current) clearTimeout(armTimer.current);
    try {
      await clearLocalData();
      toast.show("Local data cleared", "success");
    } catch {
      toast.show("Failed to clear data", "error");
    }
  };

  const checkForUpdates = async () => {
    const result = await updater.checkNow();
    if (!live.current) return;
    if (result === "none") setCheckedMark(true);
    else if (result === "error") toast.show("Couldn't reach the update server", "error");
  };

  const summary = permissionSummary(system, browsers, notifications, failed);
  const summaryText = permissionSummaryText(summary);
  const warn = summary.kind === "missing" || summary.kind === "failed";
  const update = updater.update;
  const versionText = version ? ` v${version}` : "";

  return (
    <main ref={root} data-testid="settings-screen" className="hlv2 hl-main hl-settings hl-settings-screen">
      <header className="hl-settings-head">
        <h1 className="hl-screen-title">
          <i>
            <b>●</b> Tallomer · Desktop
          </i>
          Settings
        </h1>
        <button type="button" className="hl-settings-close hlv2-hover-text" title="Close settings" aria-label="Close settings" onClick={onClose}>
          <X size={16} aria-hidden="true" />
        </button>
      </header>

      <section className="hl-settings-section">
        <div className="hl-sec">Appearance</div>
        <div data-hud="panel" className="hl-settings-panel">
          <p className="hl-settings-label">Theme</p>
          <ThemePicker />
        </div>
      </section>

      <section className="hl-settings-section">
        <div className="hl-sec">Reminders</div>
        <div data-hud="panel" className="hl-settings-panel hl-settings-row">
          <div className="min-w-0 flex-1">
            <label htmlFor="nudge-to-start" className="hl-settings-row-title">
              Remind me to start a timer
            </label>
            <p className="hl-settings-row-desc">
              After a few minutes of work with no timer running. While it is stopped, Tallomer only notices that the
              keyboard or mouse is in use.
            </p>
          </div>
          <Switch
            id="nudge-to-start"
            checked={nudge}
            onCheckedChange={(on) => {
              setNudge(on);
              setNudgeToStart(on);
            }}
          />
        </div>
      </section>

      <section className="hl-settings-section">
        <div className="hl-settings-sec-row">
          <div className="hl-sec flex-1">What Tallomer records</div>
          <PrivacyPolicyLink />
        </div>
        <Collapsible open={recordsOpen} onOpenChange={setRecordsOpen} data-hud="panel" className="hl-settings-panel hl-records">
          <CollapsibleTrigger className="hl-records-trigger">
            <span className="min-w-0 flex-1 text-left">Apps, window titles and sites, only while your timer runs</span>
            <span className="hl-records-toggle">{recordsOpen ? "Hide" : "Show"}</span>
          </CollapsibleTrigger>
          <CollapsibleContent className="hl-records-content">
            <RecordingNoticeContent platform={platform} />
          </CollapsibleContent>
        </Collapsible>
      </section>

      {isMacos(platform) && (
        <section className="hl-settings-section">
          <Collapsible open={permsOpen} onOpenChange={setPermsOpen}>
            <div className="hl-perm-head">
              <CollapsibleTrigger className="hl-perm-trigger">
                <ChevronRight size={13} aria-hidden="true" className="hl-perm-chevron" data-open={permsOpen || undefined} />
                <span className="hl-sec">Permissions</span>
                <span className="hl-perm-summary" data-warn={warn || undefined}>
                  {summaryText}
                </span>
              </CollapsibleTrigger>
              <button type="button" className="hl-perm-recheck" disabled={checking} onClick={() => void runPermissionCheck()}>
                <RefreshIcon spinning={checking} />
                Recheck
              </button>
            </div>
            <CollapsibleContent className="hl-perm-content">
              <p className="hl-settings-row-desc">Tallomer needs these to track which apps and windows you use.</p>
              <div data-hud="panel" className="hl-perm-panel">
                <PermissionRow
                  name="Screen Recording"
                  desc="Reads active window titles so time logs are accurate."
                  granted={system?.screen_recording ?? false}
                  loading={checking}
                  first
                  onGrant={() => openPane(openScreenRecordingSettings)}
                />
                <PermissionRow
                  name="Automation"
                  desc="Lets Tallomer ask macOS which app is in the foreground."
                  granted={system?.automation ?? false}
                  loading={checking}
                  first={false}
                  onGrant={() => openPane(openAutomationSettings)}
                />
                {(browsers ?? []).map((entry) => (
                  <PermissionRow
                    key={entry.name}
                    name={`${entry.name} tabs`}
                    desc={
                      entry.status === "denied"
                        ? `Switched off. Turn ${entry.name} on under Tallomer in System Settings → Automation.`
                        : `Reads the active tab's title and site in ${entry.name} while your timer runs.`
                    }
                    granted={entry.status === "granted"}
                    loading={checking || requesting === entry.name}
                    first={false}
                    onGrant={() => void grantBrowser(entry)}
                  />
                ))}
                <PermissionRow
                  name="Notifications"
                  desc="Timer auto-stop and update alerts."
                  granted={notifications ?? false}
                  loading={false}
                  first={false}
                  onGrant={() => void grantNotifications()}
                />
              </div>
            </CollapsibleContent>
          </Collapsible>
        </section>
      )}

      <section className="hl-settings-section">
        <div className="hl-sec">About</div>
        <div data-hud="panel" className="hl-settings-panel hl-about">
          <div className="hl-settings-row">
            <div className="min-w-0 flex-1">
              <p className="hl-settings-row-title">
                Tallomer{versionText}
                {!update && checkedMark && <span className="hl-badge" data-tone="ok">Latest</span>}
                {update && (
                  <span className="hl-badge" data-tone="warn">
                    v{update.version} available
                  </span>
                )}
              </p>
              <p className="hl-settings-row-desc">See what changed in each update</p>
            </div>
            <button type="button" className="hl-settings-button" onClick={() => void openChangelog().catch(() => undefined)}>
              <BookOpen size={13} aria-hidden="true" />
              Update logs
            </button>
          </div>
          <div className="hl-settings-row hl-settings-row-rule">
            <div className="min-w-0 flex-1">
              <p className="hl-settings-row-title">Software update</p>
              <p className="hl-settings-row-desc">
                {update
                  ? `Version ${update.version} is ready to install`
                  : checkedMark
                    ? "Checked just now — you're on the latest version"
                    : "You're on the latest version we know about"}
              </p>
            </div>
            {update ? (
              <button
                type="button"
                className="hl-settings-button hl-install"
                disabled={updater.installing}
                onClick={() => void updater.installAndRelaunch()}
              >
                {updater.installing ? (
                  <>
                    <LoaderCircle size={13} className="animate-spin" aria-hidden="true" />
                    Installing…
                  </>
                ) : (
                  `Install v${update.version}`
                )}
              </button>
            ) : (
              <button type="button" className="hl-settings-button" disabled={updater.checking} onClick={() => void checkForUpdates()}>
                {updater.checking ? "Checking…" : checkedMark ? "Up to date ✓" : "Check for updates"}
              </button>
            )}
          </div>
        </div>
      </section>

      <section className="hl-settings-section">
        <div className="hl-sec">Account</div>
        <div className="hl-account">
          <button type="button" className="hl-settings-wide" onClick={onLogout}>
            <span>Sign out</span>
            <span className="hl-account-email">{user?.email}</span>
          </button>
          <button type="button" className="hl-settings-wide hl-danger" onClick={onQuit}>
            <span>Quit Tallomer</span>
            <kbd className="hl-kbd">{quitShortcut(platform)}</kbd>
          </button>
        </div>
      </section>

      <section className="hl-settings-section">
        <div className="hl-sec">Data</div>
        <button type="button" className="hl-settings-wide hl-danger hl-clear" data-armed={armed || undefined} onClick={() => void onClear()}>
          {armed ? "Press again to erase unsent activity" : "Clear local data"}
        </button>
      </section>

      <p className="hl-settings-foot">Tallomer{versionText}</p>
    </main>
  );
}
