import { act, fireEvent, render, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { resetEnvironmentForTests } from "@/api/environment";
import { useAuthStore } from "@/features/auth/authStore";
import { IDLE_TIMER, useTimerStore } from "@/features/timer/timerStore";
import { resetUpdateChecksForTests } from "@/features/updates/updateChecks";
import { installFakeBridge, type FakeBridge } from "@/testing/fakeBridge";
import { resetNotificationCacheForTests } from "./notificationPermission";
import { SettingsScreen } from "./SettingsScreen";

const toasts = vi.hoisted(() => [] as { message: string; kind: string }[]);
vi.mock("@/features/toast/toast", () => ({
  showToast: (message: string, kind: string) => toasts.push({ message, kind }),
  useToast: () => ({ show: (message: string, kind: string) => toasts.push({ message, kind }) }),
}));

let bridge: FakeBridge;
const flush = () => act(() => new Promise((r) => setTimeout(r, 0)));
const handlers = { onClose: vi.fn(), onLogout: vi.fn(), onQuit: vi.fn() };

beforeEach(() => {
  toasts.length = 0;
  resetUpdateChecksForTests();
  resetNotificationCacheForTests();
  resetEnvironmentForTests();
  bridge = installFakeBridge();
  bridge
    .reply("app_environment", { name: "test", wsBase: "ws://127.0.0.1:1", updates: true })
    .reply("get_platform", "macos")
    .reply("plugin:app|version", "0.9.7")
    .reply("check_macos_permissions", { screen_recording: true, automation: false })
    .reply("browser_access_status", [
      { name: "Safari", status: "granted" },
      { name: "Arc", status: "unanswered" },
      { name: "Firefox", status: "denied" },
    ])
    .reply("plugin:notification|is_permission_granted", true);
  useTimerStore.setState({ ...IDLE_TIMER, loading: false, section: null });
  useAuthStore.setState({ user: { id: "u1", email: "ada@example.com", name: "Ada", image: null } });
  Object.values(handlers).forEach((h) => h.mockReset());
});
afterEach(() => {
  vi.useRealTimers();
  resetUpdateChecksForTests();
});

async function mount() {
  const view = render(<SettingsScreen {...handlers} />);
  for (let i = 0; i < 6; i++) await flush();
  return view;
}
const rows = () => screen.getAllByTestId("permission-row");
const rowNamed = (name: string) => rows().find((r) => within(r).queryByText(name))!;

describe("SettingsScreen", () => {
  it("without macOS shows no permissions and sends no permission command", async () => {
    bridge.reply("get_platform", "linux");
    const { container } = await mount();
    expect(screen.queryByText("Permissions")).toBeNull();
    expect(bridge.commandNames().filter((c) => /permission|browser_access|notification/.test(c))).toEqual([]);
    expect([...container.querySelectorAll(".hl-sec")].map((e) => e.textContent)).toEqual([
      "Appearance",
      "Reminders",
      "What Tallomer records",
      "About",
      "Account",
      "Data",
    ]);
    expect(screen.getByText("Tallomer v0.9.7", { selector: "p.hl-settings-foot" })).toBeTruthy();
    expect(within(screen.getByRole("button", { name: /Quit Tallomer/ })).getByText("Ctrl+Q")).toBeTruthy();
    expect(screen.queryByText("⌘Q")).toBeNull();
  });

  it("shows the macOS quit shortcut on macOS", async () => {
    await mount();
    expect(within(screen.getByRole("button", { name: /Quit Tallomer/ })).getByText("⌘Q")).toBeTruthy();
    expect(screen.queryByText("Ctrl+Q")).toBeNull();
  });

  it("checks the permissions on macOS and lists them in order with their states", async () => {
    await mount();
    expect(screen.getByText("3 need access")).toBeTruthy();
    await userEvent.click(screen.getByText("Permissions"));
    expect(rows().map((r) => r.querySelector(".hl-perm-name span")!.textContent)).toEqual([
      "Screen Recording",
      "Automation",
      "Safari tabs",
      "Arc tabs",
      "Firefox tabs",
      "Notifications",
    ]);
    expect(rows().map((r) => within(r).getByText(/Granted|Required|…/).textContent)).toEqual([
      "Granted",
      "Required",
      "Granted",
      "Required",
      "Required",
      "Granted",
    ]);
    expect(within(rowNamed("Firefox tabs")).getByText(/Switched off\. Turn Firefox on under Tallomer/)).toBeTruthy();
    expect(within(rowNamed("Screen Recording")).queryByRole("button", { name: "Grant" })).toBeNull();
  });

  it("asks a browser that has not answered, and warns when it refuses", async () => {
    bridge.reply("request_browser_access", "denied");
    await mount();
    await userEvent.click(screen.getByText("Permissions"));
    const checksBefore = bridge.calls("check_macos_permissions").length;
    await userEvent.click(within(rowNamed("Arc tabs")).getByRole("button", { name: "Grant" }));
    await flush();
    expect(bridge.calls("request_browser_access").map((c) => c.args)).toEqual([{ name: "Arc" }]);
    expect(toasts).toEqual([{ message: "Arc access was refused. Turn it on in System Settings → Automation.", kind: "warning" }]);
    expect(bridge.calls("check_macos_permissions").length).toBe(checksBefore + 1);
  });

  it("sends a refused browser to the Automation pane and rechecks by itself at 2, 5, 10 and 20 s", async () => {
    vi.useFakeTimers();
    render(<SettingsScreen {...handlers} />);
    await act(() => vi.advanceTimersByTimeAsync(0));
    fireEvent.click(screen.getByText("Permissions"));
    fireEvent.click(within(rowNamed("Firefox tabs")).getByRole("button", { name: "Grant" }));
    await act(() => vi.advanceTimersByTimeAsync(0));
    expect(bridge.calls("open_automation_settings")).toHaveLength(1);
    expect(bridge.calls("request_browser_access")).toEqual([]);
    const checks = () => bridge.calls("check_macos_permissions").length;
    const at = [checks()];
    for (const step of [1999, 1, 3000, 5000, 10_000]) {
      await act(() => vi.advanceTimersByTimeAsync(step));
      at.push(checks());
    }
    expect(at).toEqual([1, 1, 2, 3, 4, 5]);
  });

  it("keeps a newer check's answer when an older one arrives late", async () => {
    vi.useFakeTimers();
    let late: (v: unknown) => void = () => undefined;
    bridge.replySequence(
      "check_macos_permissions",
      { screen_recording: false, automation: false },
      () => new Promise((r) => (late = r)),
      { screen_recording: true, automation: true },
    );
    render(<SettingsScreen {...handlers} />);
    await act(() => vi.advanceTimersByTimeAsync(0));
    fireEvent.click(screen.getByText("Permissions"));
    fireEvent.click(within(rowNamed("Screen Recording")).getByRole("button", { name: "Grant" }));
    await act(() => vi.advanceTimersByTimeAsync(2000)); // the 2 s recheck waits for its answer
    await act(() => vi.advanceTimersByTimeAsync(3000)); // the 5 s recheck answers at once
    expect(within(rowNamed("Automation")).getByText("Granted")).toBeTruthy();
    await act(async () => late({ screen_recording: false, automation: false }));
    await act(() => vi.advanceTimersByTimeAsync(0));
    expect(within(rowNamed("Automation")).getByText("Granted")).toBeTruthy();
    expect(within(rowNamed("Screen Recording")).getByText("Granted")).toBeTruthy();
    expect(screen.getByText("2 need access")).toBeTruthy();
  });

  it("says so when the check fails, keeping the rows it had", async () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => undefined);
    bridge.reject("browser_access_status", "osascript died");
    await mount();
    expect(screen.getByText("Couldn't check")).toBeTruthy();
    expect(warn).toHaveBeenCalledWith("[Settings] Permission check failed:", expect.anything());
  });

  it.each([
    ["denied", "Notifications are blocked — enable Tallomer in System Settings"],
    ["notDetermined", "macOS didn't show the prompt — opening System Settings"],
  ])("a notification grant that ends %s opens the Notifications settings", async (status, message) => {
    vi.spyOn(navigator, "userAgent", "get").mockReturnValue("Macintosh; Intel Mac OS X");
    bridge.reply("notification_status", status).reply("native_notification_permission", false);
    await mount();
    await userEvent.click(screen.getByText("Permissions"));
    await userEvent.click(within(rowNamed("Notifications")).getByRole("button", { name: "Grant" }));
    await flush();
    expect(toasts).toEqual([{ message, kind: "error" }]);
    expect(bridge.calls("open_media_settings").map((c) => c.args)).toEqual([{ kind: "notifications" }]);
  });

  it("turns reminders off and on through the switch", async () => {
    localStorage.setItem("tallomer.recording-notice.nobody", "3");
    await mount();
    const toggle = screen.getByRole("switch", { name: "Remind me to start a timer" });
    expect(toggle.getAttribute("aria-checked")).toBe("true");
    await userEvent.click(toggle);
    expect(toggle.getAttribute("aria-checked")).toBe("false");
    expect(localStorage.getItem("tallomer.nudge-to-start")).toBe("off");
    await userEvent.click(toggle);
    expect(bridge.calls("set_nudge_enabled").map((c) => c.args)).toEqual([{ enabled: false }, { enabled: true }]);
  });

  it("shows what is recorded on demand", async () => {
    await mount();
    const trigger = screen.getByRole("button", { name: /Apps, window titles and sites, only while your timer runs/ });
    expect(within(trigger).getByText("Show")).toBeTruthy();
    expect(screen.queryByText("Who sees it")).toBeNull();
    await userEvent.click(trigger);
    expect(within(trigger).getByText("Hide")).toBeTruthy();
    expect(screen.getByText("Who sees it")).toBeTruthy();
  });

  it.each([
    ["macos", true],
    ["linux", false],
  ])("on %s what is recorded includes a browser tab's address: %s", async (platform, addresses) => {
    bridge.reply("get_platform", platform);
    await mount();
    await userEvent.click(screen.getByRole("button", { name: /Apps, window titles and sites, only while your timer runs/ }));
    expect(screen.queryAllByText(/the address of the page it is on, in full/).length).toBe(addresses ? 1 : 0);
    expect(screen.queryAllByText(/^The address of the page a browser tab is on: browsers on this computer/).length).toBe(addresses ? 0 : 1);
    expect(screen.queryByText("Permissions") !== null).toBe(addresses);
  });

  it("clears local data only on a second press within 5 s, and never while a timer runs", async () => {
    vi.useFakeTimers();
    render(<SettingsScreen {...handlers} />);
    await act(() => vi.advanceTimersByTimeAsync(0));
    const button = () => screen.getByRole("button", { name: /Clear local data|Press again/ });

    act(() => useTimerStore.setState({ running: true }));
    fireEvent.click(button());
    expect(toasts).toEqual([{ message: "Stop the timer first: clearing now would erase activity not yet sent.", kind: "warning" }]);
    expect(button().textContent).toBe("Clear local data");
    act(() => useTimerStore.setState({ running: false }));

    fireEvent.click(button());
    expect(button().textContent).toBe("Press again to erase unsent activity");
    await act(() => vi.advanceTimersByTimeAsync(5000));
    expect(button().textContent).toBe("Clear local data");
    fireEvent.click(button());
    await act(() => vi.advanceTimersByTimeAsync(4999));
    fireEvent.click(button());
    await act(() => vi.advanceTimersByTimeAsync(0));
    expect(bridge.calls("clear_local_data")).toHaveLength(1);
    expect(toasts.at(-1)).toEqual({ message: "Local data cleared", kind: "success" });
  });

  it("a manual update check that finds nothing says so", async () => {
    await mount();
    await userEvent.click(screen.getByRole("button", { name: "Check for updates" }));
    expect(await screen.findByRole("button", { name: "Up to date ✓" })).toBeTruthy();
    expect(screen.getByText("Checked just now — you're on the latest version")).toBeTruthy();
    expect(screen.getByText("Latest")).toBeTruthy();
  });

  it("offers a known update and hands the account buttons to the shell", async () => {
    bridge.reply("plugin:updater|check", { rid: 3, currentVersion: "0.9.7", version: "0.9.8", date: null, body: null });
    await mount();
    await vi.waitFor(() => expect(screen.getByRole("button", { name: "Install v0.9.8" })).toBeTruthy());
    expect(screen.getByText("v0.9.8 available")).toBeTruthy();
    expect(screen.getByText("Version 0.9.8 is ready to install")).toBeTruthy();
    await userEvent.click(screen.getByRole("button", { name: /Sign out/ }));
    await userEvent.click(screen.getByRole("button", { name: /Quit Tallomer/ }));
    await userEvent.click(screen.getByRole("button", { name: "Close settings" }));
    await userEvent.click(screen.getByRole("button", { name: /Update logs/ }));
    expect([handlers.onLogout.mock.calls.length, handlers.onQuit.mock.calls.length, handlers.onClose.mock.calls.length]).toEqual([1, 1, 1]);
    expect(bridge.calls("open_changelog")).toHaveLength(1);
  });
});
