import { act, render, renderHook, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { resetEnvironmentForTests } from "@/api/environment";
import { installFakeBridge, Rejection, type FakeBridge } from "@/testing/fakeBridge";
import { UpdateBanner } from "./UpdateBanner";
import { resetUpdateChecksForTests } from "./updateChecks";
import { useUpdater } from "./useUpdater";

const offer = (version: string, rid = 7) => ({ rid, currentVersion: "0.9.7", version, date: null, body: null });
const ENV = { name: "dev", wsBase: "ws://127.0.0.1:1", updates: true };

let bridge: FakeBridge;

function setUp(label = "main") {
  bridge = installFakeBridge(label);
  bridge.reply("app_environment", ENV);
  bridge.reply("plugin:updater|check", offer("1.0.0"));
}

beforeEach(() => {
  resetEnvironmentForTests();
  resetUpdateChecksForTests();
});
afterEach(() => resetUpdateChecksForTests());

describe("UpdateBanner", () => {
  it("shows nothing while no update is known", async () => {
    setUp();
    bridge.reply("plugin:updater|check", null);
    const { container } = render(<UpdateBanner />);
    await waitFor(() => expect(bridge.calls("plugin:updater|check")).toHaveLength(1));
    expect(container.innerHTML).toBe("");
  });

  it.each([
    ["1.0.0", "Update 1.0.0 available — click to restart & install"],
    ["0.10.0-rc.1", "Update 0.10.0-rc.1 available — click to restart & install"],
  ])("offers version %s", async (version, text) => {
    setUp();
    bridge.reply("plugin:updater|check", offer(version));
    render(<UpdateBanner />);
    const banner = await screen.findByRole("button", { name: text });
    expect(banner.hasAttribute("disabled")).toBe(false);
  });

  it("installs, then asks for the restart, and shows the installing state meanwhile", async () => {
    setUp();
    let finishInstall: (value: unknown) => void = () => undefined;
    bridge.reply("plugin:updater|download_and_install", () => new Promise((resolve) => (finishInstall = resolve)));
    render(<UpdateBanner />);
    const user = userEvent.setup();
    await user.click(await screen.findByTestId("update-banner"));

    const banner = screen.getByTestId("update-banner");
    expect(banner.textContent).toBe("Installing update…");
    expect(banner.hasAttribute("disabled")).toBe(true);
    expect(banner.querySelector("svg")?.getAttribute("class")).toContain("animate-spin");
    expect(bridge.calls("plugin:updater|download_and_install").map((c) => c.args)).toEqual([{ rid: 7 }]);
    expect(bridge.calls("plugin:process|restart")).toHaveLength(0);

    await act(async () => finishInstall(null));
    await waitFor(() => expect(bridge.calls("plugin:process|restart")).toHaveLength(1));
    expect(bridge.commandNames().filter((c) => c.startsWith("plugin:updater|download") || c === "plugin:process|restart"))
      .toEqual(["plugin:updater|download_and_install", "plugin:process|restart"]);
    // The restart waits for the quit clean-up; the banner keeps saying so.
    expect(screen.getByTestId("update-banner").textContent).toBe("Installing update…");
  });

  it.each([
    ["the download or verification", "plugin:updater|download_and_install", 0],
    ["the restart", "plugin:process|restart", 1],
  ])("offers the update again when %s fails, without a message", async (_what, failing, restarts) => {
    setUp();
    bridge.reject(failing, "the update's signature does not match the downloaded file");
    render(<UpdateBanner />);
    const user = userEvent.setup();
    await user.click(await screen.findByTestId("update-banner"));
    await waitFor(() =>
      expect(screen.getByTestId("update-banner").textContent).toBe(
        "Update 1.0.0 available — click to restart & install",
      ),
    );
    expect(screen.getByTestId("update-banner").hasAttribute("disabled")).toBe(false);
    expect(bridge.calls("plugin:process|restart")).toHaveLength(restarts);
    expect(document.body.textContent).not.toContain("signature");
  });

  it("every mounted banner shows the same offer", async () => {
    setUp();
    render(
      <>
        <UpdateBanner />
        <UpdateBanner />
      </>,
    );
    expect(await screen.findAllByText("Update 1.0.0 available — click to restart & install")).toHaveLength(2);
    expect(bridge.calls("plugin:updater|check")).toHaveLength(1);
  });

  it("does not check from a window other than the main one", async () => {
    setUp("changelog");
    const { container } = render(<UpdateBanner />);
    await act(async () => undefined);
    expect(bridge.calls("plugin:updater|check")).toHaveLength(0);
    expect(container.innerHTML).toBe("");
  });
});

describe("useUpdater", () => {
  it("a click while installing does nothing more", async () => {
    setUp();
    bridge.reply("plugin:updater|download_and_install", () => new Promise(() => undefined));
    const { result } = renderHook(() => useUpdater());
    await waitFor(() => expect(result.current.update?.version).toBe("1.0.0"));
    await act(async () => {
      void result.current.installAndRelaunch();
      void result.current.installAndRelaunch();
    });
    expect(result.current.installing).toBe(true);
    await act(async () => void result.current.installAndRelaunch());
    expect(bridge.calls("plugin:updater|download_and_install")).toHaveLength(1);
  });

  it.each([
    ["an update", offer("1.0.0"), "update"],
    ["no update", null, "none"],
    ["a failing updater", new Rejection("the release feed answered 404 Not Found"), "error"],
  ])("checkNow with %s answers %s", async (_name, reply, expected) => {
    setUp("changelog"); // no scheduled checks in the way
    bridge.reply("plugin:updater|check", reply);
    const { result } = renderHook(() => useUpdater());
    let answer: string | undefined;
    await act(async () => {
      answer = await result.current.checkNow();
    });
    expect(answer).toBe(expected);
    expect(result.current.checking).toBe(false);
    expect(result.current.update?.version ?? null).toBe(expected === "update" ? "1.0.0" : null);
  });

  it("checkNow answers none at once while its first call runs", async () => {
    setUp("changelog");
    let answer: (value: unknown) => void = () => undefined;
    bridge.reply("plugin:updater|check", () => new Promise((resolve) => (answer = resolve)));
    const { result } = renderHook(() => useUpdater());
    let first: Promise<string> = Promise.resolve("");
    let second: string | undefined;
    await act(async () => {
      first = result.current.checkNow();
      second = await result.current.checkNow();
    });
    expect(second).toBe("none");
    expect(result.current.checking).toBe(true);
    await act(async () => answer(offer("1.0.0")));
    expect(await first).toBe("update");
    expect(bridge.calls("plugin:updater|check")).toHaveLength(1);
  });

  it("checkNow with updates off asks no updater and answers none", async () => {
    setUp("changelog");
    bridge.reply("app_environment", { ...ENV, updates: false });
    const { result } = renderHook(() => useUpdater());
    let answer: string | undefined;
    await act(async () => {
      answer = await result.current.checkNow();
    });
    expect(answer).toBe("none");
    expect(bridge.calls("plugin:updater|check")).toHaveLength(0);
  });
});
