import { act, fireEvent, render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeBridge, type FakeBridge } from "@/testing/fakeBridge";
import {
  acceptNotice,
  isNoticeAccepted,
  isSafeExternalUrl,
  noticeStorageKey,
  openPrivacyPolicy,
  PRIVACY_URL,
  registerNoticeGate,
  requestNoticeAcceptance,
} from "./recordingNotice";
import { RecordingNoticeGate } from "./RecordingNoticeGate";

let bridge: FakeBridge;
const PAGE_ADDRESS_NOT_READ =
  "The address of the page a browser tab is on: browsers on this computer do not tell Tallomer which page they show, so only the tab's title is recorded.";
const flush = () => act(() => new Promise((r) => setTimeout(r, 0)));

beforeEach(() => {
  bridge = installFakeBridge();
});
afterEach(() => registerNoticeGate(null));

describe("notice acceptance", () => {
  it.each([
    [null, false],
    ["", false],
    ["2", false],
    ["3", true],
    ["3.5", true],
    ["10", true],
    ["yes", false],
    ["NaN", false],
  ])("a stored %j counts as accepted: %s", (stored, accepted) => {
    if (stored !== null) localStorage.setItem("tallomer.recording-notice.nobody", stored);
    expect(isNoticeAccepted()).toBe(accepted);
  });

  it("is kept per local owner, with 'nobody' while no owner is recorded", () => {
    expect(noticeStorageKey()).toBe("tallomer.recording-notice.nobody");
    localStorage.setItem("hourlooms_local_owner", "usr_ada");
    acceptNotice();
    expect(localStorage.getItem("tallomer.recording-notice.usr_ada")).toBe("3");
    expect(isNoticeAccepted()).toBe(true);
    localStorage.setItem("hourlooms_local_owner", "usr_bob");
    expect(isNoticeAccepted()).toBe(false);
    localStorage.setItem("hourlooms_local_owner", "usr_ada");
    expect(isNoticeAccepted()).toBe(true);
  });

  it("counts as not accepted when storage cannot be read", () => {
    localStorage.setItem("tallomer.recording-notice.nobody", "3");
    vi.spyOn(Storage.prototype, "getItem").mockImplementation(() => {
      throw new Error("denied");
    });
    expect(isNoticeAccepted()).toBe(false);
  });

  it("still answers and tells the native side when the acceptance cannot be stored", async () => {
    vi.spyOn(Storage.prototype, "setItem").mockImplementation(() => {
      throw new Error("full");
    });
    registerNoticeGate((answer) => answer(true));
    await expect(requestNoticeAcceptance()).resolves.toBe(true);
    expect(bridge.calls("set_recording_allowed").map((c) => c.args)).toEqual([{ allowed: false }]);
  });

  it("answers false at once without a gate, and true at once when accepted", async () => {
    await expect(requestNoticeAcceptance()).resolves.toBe(false);
    localStorage.setItem("tallomer.recording-notice.nobody", "3");
    const opener = vi.fn();
    registerNoticeGate(opener);
    await expect(requestNoticeAcceptance()).resolves.toBe(true);
    expect(opener).not.toHaveBeenCalled();
  });
});

describe("privacy link", () => {
  it.each([
    [PRIVACY_URL, true],
    ["http://tallomer.app/privacy", false],
    ["file:///etc/passwd", false],
    ["javascript:alert(1)", false],
    ["not a url", false],
  ])("%s may open in the browser: %s", (address, safe) => {
    expect(isSafeExternalUrl(address)).toBe(safe);
    openPrivacyPolicy(address);
    expect(bridge.calls("plugin:shell|open").map((c) => c.args)).toEqual(safe ? [{ path: address }] : []);
  });
});

describe("RecordingNoticeGate", () => {
  it("renders nothing until asked", () => {
    const { container } = render(<RecordingNoticeGate />);
    expect(container.innerHTML).toBe("");
  });

  it("shows the notice, and accepting stores it and allows recording before the start goes on", async () => {
    localStorage.setItem("tallomer.recording-notice.nobody", "2");
    render(<RecordingNoticeGate />);
    let answer: boolean | undefined;
    const asked = requestNoticeAcceptance().then((a) => {
      answer = a;
      // the native side already heard it when the waiting start continues
      expect(bridge.calls("set_recording_allowed").at(-1)?.args).toEqual({ allowed: true });
    });
    await flush();
    expect(screen.getByRole("heading", { name: "Before the clock starts" })).toBeTruthy();
    for (const caption of ["While your timer runs", "Never", "Only if you give it", "Who sees it"]) {
      expect(screen.getByText(caption)).toBeTruthy();
    }
    await userEvent.click(screen.getByRole("button", { name: "Start the timer" }));
    await asked;
    expect(answer).toBe(true);
    expect(localStorage.getItem("tallomer.recording-notice.nobody")).toBe("3");
    expect(screen.queryByTestId("recording-notice")).toBeNull();
  });

  it.each([
    ["linux", false],
    ["windows", false],
    ["macos", true],
  ])("on %s it says a browser tab's address is recorded: %s", async (platform, addresses) => {
    bridge.reply("get_platform", platform);
    render(<RecordingNoticeGate />);
    void requestNoticeAcceptance();
    await flush();
    const [whileRuns, never] = [...document.querySelectorAll(".hl-notice-body section")].map((s) => s.textContent ?? "");
    expect(whileRuns.includes("the address of the page it is on, in full")).toBe(addresses);
    expect(never.includes(PAGE_ADDRESS_NOT_READ)).toBe(!addresses);
    expect(screen.getByText(/for a browser it is the title of the tab/)).toBeTruthy();
  });

  it("says no address is recorded while the platform is not known", async () => {
    bridge.reject("get_platform", "no answer");
    render(<RecordingNoticeGate />);
    void requestNoticeAcceptance();
    await flush();
    expect(screen.queryByText(/in full/)).toBeNull();
    expect(screen.getByText(PAGE_ADDRESS_NOT_READ)).toBeTruthy();
  });

  it.each([
    ["Not now", (_: HTMLElement) => userEvent.click(screen.getByRole("button", { name: "Not now" }))],
    ["the close button", () => userEvent.click(screen.getByRole("button", { name: "Close" }))],
    ["the backdrop", (c: HTMLElement) => Promise.resolve(fireEvent.click(c.ownerDocument.querySelector(".fixed.inset-0.z-40")!))],
  ])("%s declines and stores nothing", async (_name, act_) => {
    const { container } = render(<RecordingNoticeGate />);
    const asked = requestNoticeAcceptance();
    await flush();
    await act_(container);
    await expect(asked).resolves.toBe(false);
    expect(localStorage.getItem("tallomer.recording-notice.nobody")).toBeNull();
    expect(bridge.calls("set_recording_allowed")).toEqual([]);
    expect(screen.queryByTestId("recording-notice")).toBeNull();
  });

  it("a second request declines the first and waits for the open notice", async () => {
    render(<RecordingNoticeGate />);
    const first = requestNoticeAcceptance();
    await flush();
    const second = requestNoticeAcceptance();
    await expect(first).resolves.toBe(false);
    expect(screen.getByTestId("recording-notice")).toBeTruthy();
    await userEvent.click(screen.getByRole("button", { name: "Start the timer" }));
    await expect(second).resolves.toBe(true);
  });

  it("unmounting with the notice open declines the waiting request and unregisters", async () => {
    const view = render(<RecordingNoticeGate />);
    const asked = requestNoticeAcceptance();
    await flush();
    view.unmount();
    await expect(asked).resolves.toBe(false);
    await expect(requestNoticeAcceptance()).resolves.toBe(false);
  });

  it("opens the privacy policy in the browser", async () => {
    render(<RecordingNoticeGate />);
    void requestNoticeAcceptance();
    await flush();
    await userEvent.click(screen.getByRole("button", { name: "Read the privacy policy" }));
    expect(bridge.calls("plugin:shell|open").map((c) => c.args)).toEqual([{ path: PRIVACY_URL }]);
  });
});
