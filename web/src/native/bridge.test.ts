import { describe, expect, it, vi } from "vitest";
import { installFakeBridge } from "@/testing/fakeBridge";
import { BRIDGE_MISSING, invoke, NativeError, windowLabel } from "./bridge";
import { kvRead, updateTrayMenu } from "./commands";
import { emit, listen, listenScoped } from "./events";
import { checkForUpdate } from "./services";
import { BLUR_EVENT, currentWindow, FOCUS_EVENT } from "./window";

describe("invoke", () => {
  it.each([
    ["Keychain read failed: locked", "Keychain read failed: locked"],
    [new Error("Command nope not found"), "Command nope not found"],
    [undefined, ""],
  ])("turns a rejection %o into a NativeError with %j", async (reason, text) => {
    const bridge = installFakeBridge();
    bridge.reply("kv_read", () => Promise.reject(reason));
    const error = await kvRead("daily_ledger").catch((e: unknown) => e);
    expect(error).toBeInstanceOf(NativeError);
    expect(error).toMatchObject({ message: text, command: "kv_read" });
  });

  it("fails plainly when there is no host", async () => {
    await expect(invoke("app_environment")).rejects.toMatchObject({ message: BRIDGE_MISSING });
  });

  it("sends camelCase argument keys with null for an absent optional", async () => {
    const bridge = installFakeBridge();
    await updateTrayMenu(false, null);
    expect(bridge.calls("update_tray_menu")[0].args).toEqual({ running: false, activeLabel: null });
  });

  it("reads the window label from the host", () => {
    expect(windowLabel()).toBe("main");
    installFakeBridge("nudge-3");
    expect(windowLabel()).toBe("nudge-3");
  });
});

describe("events", () => {
  it("delivers to listeners until they stop, and emit reaches this page too", async () => {
    const bridge = installFakeBridge();
    const heard = vi.fn();
    const stop = await listen("hourloom:window", heard);
    bridge.deliver("hourloom:window", { app: "Code" });
    bridge.deliver("other", 1);
    await emit("hourloom:window", { app: "Safari" });
    expect(heard.mock.calls.map(([m]) => m.payload)).toEqual([{ app: "Code" }, { app: "Safari" }]);
    stop();
    stop();
    await Promise.resolve();
    expect(bridge.calls("plugin:event|unlisten")).toHaveLength(1);
    bridge.deliver("hourloom:window", {});
    expect(heard).toHaveBeenCalledTimes(2);
  });

  it("undoes a registration that completes after its scope ended", async () => {
    const bridge = installFakeBridge();
    const heard = vi.fn();
    const dispose = listenScoped("tray:toggle-timer", heard);
    dispose();
    await new Promise((r) => setTimeout(r, 0));
    expect(bridge.listenerCount("tray:toggle-timer")).toBe(0);
    bridge.deliver("tray:toggle-timer");
    expect(heard).not.toHaveBeenCalled();
  });
});

describe("current window", () => {
  it("reports focus and blur of this window", async () => {
    const bridge = installFakeBridge();
    const changes: boolean[] = [];
    const stop = await currentWindow.onFocusChanged((f) => changes.push(f));
    bridge.deliver(FOCUS_EVENT);
    bridge.deliver(BLUR_EVENT);
    stop();
    await Promise.resolve();
    bridge.deliver(FOCUS_EVENT);
    expect(changes).toEqual([true, false]);
  });

  it("passes sizes and positions in the host's shape", async () => {
    const bridge = installFakeBridge();
    await currentWindow.setSize({ type: "Logical", width: 420, height: 500 });
    await currentWindow.setPosition({ type: "Physical", x: 10, y: 20 });
    expect(bridge.invokes.map((c) => [c.cmd, c.args])).toEqual([
      ["plugin:window|set_size", { size: { type: "Logical", width: 420, height: 500 } }],
      ["plugin:window|set_position", { position: { type: "Physical", x: 10, y: 20 } }],
    ]);
  });
});

describe("updater", () => {
  it("answers null without an update, and installs by resource id", async () => {
    const bridge = installFakeBridge();
    await expect(checkForUpdate()).resolves.toBeNull();
    bridge.reply("plugin:updater|check", { rid: 7, currentVersion: "0.9.7", version: "0.9.8", date: null, body: "Fixes" });
    const update = await checkForUpdate();
    expect(update?.version).toBe("0.9.8");
    await update?.downloadAndInstall();
    expect(bridge.calls("plugin:updater|download_and_install")[0].args).toEqual({ rid: 7 });
  });
});
