import { act, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeBridge, type FakeBridge } from "@/testing/fakeBridge";
import NudgePopup, { READY_FALLBACK_MS } from "./NudgePopup";

// The mascot's animation is the runtime's business; here it only reports when it has loaded.
const mascot = vi.hoisted(() => ({ onLoad: null as null | (() => void), mood: "" }));
vi.mock("@/features/mascot/MascotView", () => ({
  MascotView: (props: { mood?: string; onLoad?: () => void }) => {
    mascot.onLoad = props.onLoad ?? null;
    mascot.mood = props.mood ?? "";
    return <div data-testid="mascot" />;
  },
}));

let bridge: FakeBridge;
beforeEach(() => {
  vi.useFakeTimers();
  bridge = installFakeBridge("nudge-4");
  mascot.onLoad = null;
});
afterEach(() => vi.useRealTimers());

const readies = () => bridge.calls("nudge_ready").length;

describe("NudgePopup", () => {
  it("reports ready when the mascot loads, and not again at the fallback", async () => {
    render(<NudgePopup />);
    expect(mascot.mood).toBe("alert");
    await act(() => vi.advanceTimersByTimeAsync(300));
    expect(readies()).toBe(0);
    act(() => mascot.onLoad?.());
    expect(readies()).toBe(1);
    await act(() => vi.advanceTimersByTimeAsync(READY_FALLBACK_MS));
    act(() => mascot.onLoad?.());
    expect(readies()).toBe(1);
  });

  it("reports ready once, 1500 ms after mounting, when the mascot never loads", async () => {
    render(<NudgePopup />);
    await act(() => vi.advanceTimersByTimeAsync(1499));
    expect(readies()).toBe(0);
    await act(() => vi.advanceTimersByTimeAsync(1));
    expect(readies()).toBe(1);
    await act(() => vi.advanceTimersByTimeAsync(10_000));
    expect(readies()).toBe(1);
  });

  it("sends nothing when it goes before the fallback", async () => {
    const view = render(<NudgePopup />);
    view.unmount();
    await act(() => vi.advanceTimersByTimeAsync(5000));
    expect(readies()).toBe(0);
  });

  it("opens the main window from the card and dismisses from its cross, ignoring failures", async () => {
    bridge.reject("nudge_open", "gone").reject("nudge_close", "gone");
    render(<NudgePopup />);
    expect(screen.getByText("No timer running")).toBeTruthy();
    expect(screen.getByText("You've been working a while. Tap to start one.")).toBeTruthy();
    fireEvent.click(screen.getByText("No timer running"));
    fireEvent.click(screen.getByRole("button", { name: "Not now" }));
    await act(() => vi.advanceTimersByTimeAsync(0));
    expect(bridge.commandNames().filter((c) => c.startsWith("nudge_"))).toEqual(["nudge_open", "nudge_close"]);
  });
});
