import { QueryClientProvider } from "@tanstack/react-query";
import { act, render, screen } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { queryClient } from "@/api/queryClient";
import { UNAUTHORIZED_EVENT } from "@/api/client";
import { checkSession, resetAuthForTests, useAuthStore } from "@/features/auth/authStore";
import { installFakeBridge, type FakeBridge } from "@/testing/fakeBridge";
import { RootView } from "./RootView";

let bridge: FakeBridge;
const user = { id: "u1", email: "a@b.co", name: "Ada", image: null };

beforeEach(() => {
  resetAuthForTests();
  queryClient.clear();
  bridge = installFakeBridge();
  bridge.reply("api_request", { status: 200, body: '{"data":[]}' });
  bridge.reply("sync_running_timer", { running: null, holding: false, needsNotice: false });
  vi.spyOn(console, "log").mockImplementation(() => undefined);
});

function renderMain() {
  return render(
    <QueryClientProvider client={queryClient}>
      <RootView view="main" />
    </QueryClientProvider>,
  );
}

describe("AuthGate", () => {
  it("shows the loading screen until the session check ends", () => {
    renderMain();
    expect(screen.getByText("Loading…")).toBeTruthy();
  });

  it("routes a signed-out session to the sign-in screen", async () => {
    bridge.reply("auth_session", null);
    renderMain();
    await act(() => checkSession());
    expect(await screen.findByTestId("sign-in")).toBeTruthy();
    expect(useAuthStore.getState()).toMatchObject({ loading: false, isAuthenticated: false });
  });

  it("shows the sign-in screen when the check fails, keeping the token", async () => {
    const error = vi.spyOn(console, "error").mockImplementation(() => undefined);
    bridge.reject("auth_session", "Keychain read failed: locked");
    renderMain();
    await act(() => checkSession());
    expect(await screen.findByTestId("sign-in")).toBeTruthy();
    expect(error).toHaveBeenCalledWith("[Auth] Could not check the session (keeping the token):", expect.anything());
    expect(bridge.calls("forget_session")).toHaveLength(0);
  });

  it("routes a signed-in user to the shell, whose background effects start", async () => {
    bridge.reply("auth_session", user);
    renderMain();
    await act(() => checkSession());
    expect(await screen.findByTestId("timer-screen")).toBeTruthy();
    await vi.waitFor(() => {
      expect(bridge.calls("set_presence_workspace")[0]?.args).toEqual({ workspaceId: null });
      expect(bridge.calls("set_recording_allowed")[0]?.args).toEqual({ allowed: false });
      expect(bridge.calls("sync_running_timer")).toHaveLength(1);
    });
  });

  it("signs out locally on a 401 while signed in", async () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => undefined);
    bridge.reply("auth_session", user);
    renderMain();
    await act(() => checkSession());
    await screen.findByTestId("timer-screen");
    await act(async () => {
      window.dispatchEvent(new CustomEvent(UNAUTHORIZED_EVENT));
      await new Promise((r) => setTimeout(r, 0));
    });
    expect(warn).toHaveBeenCalledWith("[Auth] Received 401 — signing out");
    expect(bridge.calls("forget_session")).toHaveLength(1);
    expect(bridge.calls("stop_tracking").length).toBeGreaterThan(0);
    expect(await screen.findByTestId("sign-in")).toBeTruthy();
  });
});
