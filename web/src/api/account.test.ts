import { beforeEach, describe, expect, it } from "vitest";
import { installFakeBridge, type FakeBridge } from "@/testing/fakeBridge";
import { AUTH_BROWSER_EVENT, cancelBrowserSignIn, SignInReplaced, startBrowserSignIn } from "./account";

let bridge: FakeBridge;
beforeEach(() => {
  bridge = installFakeBridge();
  bridge.reply("auth_browser_start", "https://tallomer.test/desktop-auth?state=s");
});

const flush = () => new Promise((r) => setTimeout(r, 0));
const user = { id: "u1", email: "a@b.co", name: "A", image: null };

describe("startBrowserSignIn", () => {
  it("opens the sign-in page and resolves with the user the host reports", async () => {
    const pending = startBrowserSignIn("a@b.co");
    await flush();
    expect(bridge.calls("auth_browser_start")[0].args).toEqual({ email: "a@b.co" });
    expect(bridge.calls("plugin:shell|open")[0].args).toEqual({ path: "https://tallomer.test/desktop-auth?state=s" });
    bridge.deliver(AUTH_BROWSER_EVENT, { user });
    await expect(pending).resolves.toEqual(user);
    expect(bridge.listenerCount(AUTH_BROWSER_EVENT)).toBe(0);
  });

  it.each([
    [{ error: "The browser sign-in timed out. Try again." }, "The browser sign-in timed out. Try again."],
    [{}, "The browser sign-in did not finish."],
    [null, "The browser sign-in did not finish."],
  ])("an outcome %j fails with %j", async (payload, message) => {
    const pending = startBrowserSignIn(null);
    await flush();
    expect(bridge.calls("auth_browser_start")[0].args).toEqual({ email: null });
    bridge.deliver(AUTH_BROWSER_EVENT, payload);
    await expect(pending).rejects.toThrow(message);
  });

  it("ends a waiting sign-in with SignInReplaced when a newer one starts, which alone hears the outcome", async () => {
    const first = startBrowserSignIn(null);
    await flush();
    const second = startBrowserSignIn(null);
    await expect(first).rejects.toBeInstanceOf(SignInReplaced);
    await flush();
    bridge.deliver(AUTH_BROWSER_EVENT, { user });
    await expect(second).resolves.toEqual(user);
    expect(bridge.listenerCount(AUTH_BROWSER_EVENT)).toBe(0);
  });

  it("a cancel ends the wait and tells the host; a late outcome is ignored", async () => {
    const pending = startBrowserSignIn(null);
    await flush();
    await cancelBrowserSignIn();
    await expect(pending).rejects.toMatchObject({ message: "Replaced by a newer sign-in." });
    expect(bridge.calls("auth_browser_cancel")).toHaveLength(1);
    expect(bridge.listenerCount(AUTH_BROWSER_EVENT)).toBe(0);
  });

  it("fails when the host cannot start the sign-in, and stops listening", async () => {
    bridge.reject("auth_browser_start", "Could not start the sign-in listener: busy");
    await expect(startBrowserSignIn(null)).rejects.toMatchObject({
      name: "NativeError",
      message: "Could not start the sign-in listener: busy",
    });
    expect(bridge.listenerCount(AUTH_BROWSER_EVENT)).toBe(0);
  });
});
