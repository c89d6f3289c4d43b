import { act, render, renderHook, screen } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";

vi.mock("@/features/mascot/animationRuntime", async (original) => ({
  ...(await original<typeof import("@/features/mascot/animationRuntime")>()),
  loadAnimationRuntime: () => new Promise(() => undefined),
}));

const { showToast, ToastProvider, toastKind, useToast } = await import("./toast");
const { toast } = await import("sonner");

const flush = () => act(() => new Promise((r) => setTimeout(r, 0)));

function shownToasts() {
  return [...document.querySelectorAll("[data-sonner-toast]")].map((el) => ({
    type: el.getAttribute("data-type"),
    title: el.querySelector("[data-title]")?.textContent,
    moods: [...el.querySelectorAll('[data-testid="mascot"]')].map((m) => m.getAttribute("data-mood")),
    mascotClass: el.querySelector('[data-testid="mascot"]')?.className ?? "",
  }));
}

beforeEach(() => {
  toast.dismiss();
});

describe("toast kinds", () => {
  it.each([
    ["success", "success"],
    ["error", "error"],
    ["warning", "warning"],
    ["info", "info"],
    ["loading", "info"],
    ["", "info"],
    [undefined, "info"],
  ])("%s shows as %s", (kind, expected) => {
    expect(toastKind(kind)).toBe(expected);
  });
});

describe("ToastProvider", () => {
  it.each([
    ["success", undefined, "success", "saved"],
    ["error", undefined, "error", "oops"],
    ["warning", undefined, "warning", "alert"],
    ["info", undefined, "info", "hello"],
    ["info", "sad", "info", "sad"],
    ["bogus", undefined, "info", "hello"],
  ])("a %s toast with mood %s is a %s toast with the %s mascot", async (kind, mood, type, mascot) => {
    render(<ToastProvider>page</ToastProvider>);
    await flush();
    act(() => showToast("Hello there", kind as never, mood));
    await flush();
    const shown = shownToasts();
    expect(shown).toHaveLength(1);
    expect(shown[0]).toMatchObject({ type, title: "Hello there", moods: [mascot] });
    expect(shown[0].mascotClass).toContain("hl-toast-mascot");
    expect(screen.getByRole("button", { name: /close/i })).toBeTruthy();
  });

  it("hands out show inside the provider", async () => {
    const { result } = renderHook(() => useToast(), { wrapper: ToastProvider });
    act(() => result.current.show("Saved", "success"));
    await flush();
    expect(shownToasts()[0]).toMatchObject({ type: "success", title: "Saved", moods: ["saved"] });
  });

  it("refuses use outside the provider", () => {
    vi.spyOn(console, "error").mockImplementation(() => undefined);
    expect(() => renderHook(() => useToast())).toThrow("useToast must be used within ToastProvider");
  });
});
