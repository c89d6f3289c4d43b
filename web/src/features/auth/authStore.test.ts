import { beforeEach, describe, expect, it, vi } from "vitest";
import { AUTH_BROWSER_EVENT, SignInReplaced } from "@/api/account";
import { UNAUTHORIZED_EVENT } from "@/api/client";
import { useSelectionStore } from "@/features/selection/selectionStore";
import { IDLE_TIMER, useTimerStore } from "@/features/timer/timerStore";
import { installFakeBridge, type FakeBridge } from "@/testing/fakeBridge";
import { ARRIVAL_PAUSE_MS, cancelBrowser, checkSession, resetAuthForTests, signInWithBrowser, signOut, useAuthStore } from "./authStore";

let bridge: FakeBridge;
const flush = () => new Promise((r) => setTimeout(r, 0));
const ada = { id: "u-ada", email: "ada@example.com", name: "Ada", image: null };
const bob = { id: "u-bob", email: "bob@example.com", name: "Bob", image: null };

/** A pause the test ends by hand, recording how long it was asked to be. */
function manualPause() {
  const asked: number[] = [];
  let release = () => undefined as void;
  const wait = (ms: number) => {
    asked.push(ms);
    return new Promise<void>((r) => (release = r));
  };
  return { wait, asked, release: () => release() };
}

beforeEach(() => {
  resetAuthForTests();
  bridge = installFakeBridge();
  bridge.reply("auth_browser_start", "https://tallomer.test/desktop-auth");
  useTimerStore.setState({ ...IDLE_TIMER, loading: false, section: null });
  vi.spyOn(console, "log").mockImplementation(() => undefined);
  vi.spyOn(console, "error").mockImplementation(() => undefined);
  vi.spyOn(console, "warn").mockImplementation(() => undefined);
});

describe("browser sign-in", () => {
  it("shows the arriving user for the pause before signing in", async () => {
    const pause = manualPause();
    const pending = signInWithBrowser("ada@example.com", pause.wait);
    expect(useAuthStore.getState()).toMatchObject({ browser: true, error: null });
    await flush();
    bridge.deliver(AUTH_BROWSER_EVENT, { user: ada });
    await flush();
    expect(pause.asked).toEqual([ARRIVAL_PAUSE_MS]);
    expect(useAuthStore.getState()).toMatchObject({ browser: false, arriving: ada, isAuthenticated: false, user: null });
    expect(localStorage.getItem("hourlooms_local_owner")).toBe("u-ada");
    pause.release();
    await pending;
    expect(useAuthStore.getState()).toMatchObject({ user: ada, isAuthenticated: true, arriving: null });
  });

  it("lets a newer sign-in replace an older one, whose outcome is never applied", async () => {
    const first = signInWithBrowser("old@example.com", () => Promise.resolve());
    await flush();
    const second = signInWithBrowser("bob@example.com", () => Promise.resolve());
    await expect(first).rejects.toBeInstanceOf(SignInReplaced);
    expect(useAuthStore.getState()).toMatchObject({ browser: true, error: null, user: null });
    await flush();
    bridge.deliver(AUTH_BROWSER_EVENT, { user: bob });
    await second;
    expect(useAuthStore.getState().user).toEqual(bob);
    expect(bridge.calls("auth_browser_start").map((c) => c.args?.email)).toEqual(["old@example.com", "bob@example.com"]);
  });

  it("a newer sign-in during the arrival pause wins over the older arrival", async () => {
    const pause = manualPause();
    const first = signInWithBrowser("ada@example.com", pause.wait);
    await flush();
    bridge.deliver(AUTH_BROWSER_EVENT, { user: ada });
    await flush();
    const second = signInWithBrowser("bob@example.com", () => Promise.resolve());
    expect(useAuthStore.getState()).toMatchObject({ browser: true, arriving: null });
    pause.release();
    await expect(first).rejects.toBeInstanceOf(SignInReplaced);
    expect(useAuthStore.getState()).toMatchObject({ user: null, isAuthenticated: false });
    await flush();
    bridge.deliver(AUTH_BROWSER_EVENT, { user: bob });
    await second;
    expect(useAuthStore.getState().user).toEqual(bob);
  });

  it.each([
    [{ error: "The browser sign-in timed out. Try again." }, "The browser sign-in timed out. Try again."],
    [{}, "The browser sign-in did not finish."],
  ])("a reported failure %j becomes the error %j", async (payload, text) => {
    const pending = signInWithBrowser("ada@example.com");
    await flush();
    bridge.deliver(AUTH_BROWSER_EVENT, payload);
    await expect(pending).rejects.toThrow(text);
    expect(useAuthStore.getState()).toMatchObject({ error: text, browser: false, isAuthenticated: false });
  });

  it("reports a start the host refused with the host's text", async () => {
    bridge.reject("auth_browser_start", "Could not start the sign-in listener: port busy");
    await expect(signInWithBrowser("ada@example.com")).rejects.toThrow("Could not start the sign-in listener: port busy");
    expect(useAuthStore.getState().error).toBe("Could not start the sign-in listener: port busy");
  });

  it("a cancel ends the wait quietly and tells the host", async () => {
    const pending = signInWithBrowser("ada@example.com");
    await flush();
    await cancelBrowser();
    await expect(pending).rejects.toBeInstanceOf(SignInReplaced);
    expect(useAuthStore.getState()).toMatchObject({ browser: false, error: null });
    expect(bridge.calls("auth_browser_cancel")).toHaveLength(1);
  });

  it("signing in as another user wipes the previous owner's data; the same user keeps it", async () => {
    localStorage.setItem("hourlooms_local_owner", "u-ada");
    localStorage.setItem("hourlooms_daily_ledger", '{"date":"2024-01-01","totalSec":5,"sessions":1}');
    localStorage.setItem("tallomer.lastEmail", "ada@example.com");
    const same = signInWithBrowser("ada@example.com", () => Promise.resolve());
    await flush();
    bridge.deliver(AUTH_BROWSER_EVENT, { user: ada });
    await same;
    expect(localStorage.getItem("hourlooms_daily_ledger")).not.toBeNull();

    useSelectionStore.setState({ selectedWorkspace: { id: "w" } });
    const other = signInWithBrowser("bob@example.com", () => Promise.resolve());
    await flush();
    bridge.deliver(AUTH_BROWSER_EVENT, { user: bob });
    await other;
    expect(localStorage.getItem("hourlooms_daily_ledger")).toBeNull();
    expect(localStorage.getItem("hourlooms_local_owner")).toBe("u-bob");
    expect(localStorage.getItem("tallomer.lastEmail")).toBe("ada@example.com");
    expect(useSelectionStore.getState().selectedWorkspace).toBeNull();
  });
});

describe("session check", () => {
  it("keeps the token when the check fails, and shows the sign-in screen", async () => {
    bridge.reject("auth_session", "Could not reach Tallomer. Check your connection.");
    await checkSession();
    expect(useAuthStore.getState()).toMatchObject({ loading: false, isAuthenticated: false, user: null });
    expect(bridge.calls("forget_session")).toHaveLength(0);
    expect(bridge.calls("auth_sign_out")).toHaveLength(0);
    expect(console.error).toHaveBeenCalledWith("[Auth] Could not check the session (keeping the token):", expect.anything());
  });

  it("signs in silently when the stored token names a user", async () => {
    bridge.reply("auth_session", ada);
    await checkSession();
    expect(useAuthStore.getState()).toMatchObject({ loading: false, isAuthenticated: true, user: ada });
    expect(localStorage.getItem("hourlooms_local_owner")).toBe("u-ada");
  });
});

describe("sign-out and 401", () => {
  async function signedIn() {
    bridge.reply("auth_session", ada);
    await checkSession();
    localStorage.setItem("hourlooms_selection", '{"workspaceId":"w"}');
    localStorage.setItem("hourlooms_mood_2024-01-01", "good");
    localStorage.setItem("hourlooms_theme", "dark");
  }

  it("stops the running timer on the service, then revokes and forgets the token and wipes the user's data", async () => {
    await signedIn();
    bridge.reply("api_request", { status: 200, body: "" });
    useTimerStore.setState({ running: true, workspaceId: "w1", sessionId: "s" });
    await signOut();
    const order = bridge.commandNames().filter((c) => ["api_request", "stop_tracking", "auth_sign_out", "forget_session"].includes(c));
    expect(order).toEqual(["api_request", "stop_tracking", "auth_sign_out", "forget_session"]);
    expect(bridge.calls("api_request")[0].args).toEqual({ method: "POST", path: "/workspaces/w1/time/timer/stop", body: {} });
    expect(bridge.calls("kv_write").map((c) => c.args)).toEqual([
      { key: "daily_ledger", value: "" },
      { key: "recent_tasks", value: "" },
    ]);
    expect(localStorage.getItem("hourlooms_selection")).toBeNull();
    expect(localStorage.getItem("hourlooms_mood_2024-01-01")).toBeNull();
    expect(localStorage.getItem("hourlooms_theme")).toBe("dark");
    expect(useAuthStore.getState()).toMatchObject({ user: null, isAuthenticated: false });
    expect(useTimerStore.getState().running).toBe(false);
  });

  it("stays signed in with the data when the token cannot be forgotten", async () => {
    await signedIn();
    bridge.reject("forget_session", "Keychain delete failed: denied");
    await expect(signOut()).rejects.toMatchObject({ message: "Keychain delete failed: denied" });
    expect(useAuthStore.getState().isAuthenticated).toBe(true);
    expect(localStorage.getItem("hourlooms_selection")).not.toBeNull();
  });

  it("a 401 while signed in forgets the token without asking the service; while signed out it is ignored", async () => {
    window.dispatchEvent(new CustomEvent(UNAUTHORIZED_EVENT));
    await flush();
    expect(bridge.calls("forget_session")).toHaveLength(0);

    await signedIn();
    window.dispatchEvent(new CustomEvent(UNAUTHORIZED_EVENT));
    await flush();
    expect(bridge.calls("forget_session")).toHaveLength(1);
    expect(bridge.calls("api_request")).toHaveLength(0);
    expect(bridge.calls("auth_sign_out")).toHaveLength(0);
    expect(localStorage.getItem("hourlooms_selection")).toBeNull();
    expect(useAuthStore.getState()).toMatchObject({ isAuthenticated: false, loading: false });
  });
});
