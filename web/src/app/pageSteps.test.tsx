import { act } from "react";
import type { Root } from "react-dom/client";
import { afterEach, describe, expect, it, vi } from "vitest";
import { resetAuthForTests } from "@/features/auth/authStore";
import { installFakeBridge } from "@/testing/fakeBridge";
import { pageSteps } from "./pageSteps";

// The roots the steps create, unmounted after each test so that no render
// work outlives the test's document.
const roots: Root[] = [];
vi.mock("react-dom/client", async (importOriginal) => {
  const client = await importOriginal<typeof import("react-dom/client")>();
  return {
    ...client,
    createRoot: (...args: Parameters<typeof client.createRoot>) => {
      const root = client.createRoot(...args);
      roots.push(root);
      return root;
    },
  };
});

let host: HTMLElement | undefined;

afterEach(() => {
  act(() => roots.splice(0).forEach((root) => root.unmount()));
  vi.useRealTimers();
  host?.remove();
  host = undefined;
});

describe("pageSteps.renderRoot", () => {
  it("has the first screen in the page when it returns, before any native reply can replace it", () => {
    resetAuthForTests();
    installFakeBridge();
    vi.spyOn(console, "error").mockImplementation(() => undefined);
    host = document.createElement("div");
    document.body.append(host);

    pageSteps.renderRoot("main", host);

    expect(host.textContent).toContain("Loading…");
  });

  it("asks for the session only once the first screen has been painted", async () => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    const frame = vi.spyOn(globalThis, "requestAnimationFrame").mockImplementation(() => 0);
    resetAuthForTests();
    const bridge = installFakeBridge();
    bridge.reply("auth_session", null);

    const checked = pageSteps.checkSession();
    await vi.advanceTimersByTimeAsync(0);
    expect(bridge.calls("auth_session")).toHaveLength(0);

    frame.mock.calls[0][0](0);
    await vi.advanceTimersByTimeAsync(0);
    frame.mock.calls[1][0](0);
    await vi.advanceTimersByTimeAsync(0);
    await checked;
    expect(bridge.calls("auth_session")).toHaveLength(1);
  });
});
