import { act, fireEvent, render, screen } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { makeFakeRuntime } from "@/features/mascot/fakeRuntime";
import { hasMoodToday, moodByValue, moodToday, MOODS, rememberMoodToday, todayMoodKey } from "./moods";

const runtime = vi.hoisted(() => ({ current: null as unknown, reduced: false, loads: 0 }));
vi.mock("@/features/mascot/animationRuntime", async (original) => ({
  ...(await original<typeof import("@/features/mascot/animationRuntime")>()),
  loadAnimationRuntime: () => {
    runtime.loads++;
    return Promise.resolve(runtime.current);
  },
  prefersReducedMotion: () => runtime.reduced,
}));
const { MoodFace, MoodSheet } = await import("./MoodSheet");

let fake: ReturnType<typeof makeFakeRuntime>;
const flush = () => act(() => new Promise((r) => setTimeout(r, 0)));
beforeEach(() => {
  fake = makeFakeRuntime({ inputs: { mood: 3 } });
  runtime.current = fake.module;
  runtime.reduced = false;
  runtime.loads = 0;
});

describe("day mood", () => {
  it.each([
    ["great", "Great"],
    ["stressed", "Stressed"],
    ["sunny", "Good"],
    [null, "Good"],
  ])("moodByValue(%s) is %s", (value, label) => {
    expect(moodByValue(value).label).toBe(label);
  });

  it("keeps one mood per local day, an empty text counting as none", () => {
    const day = new Date(2025, 2, 9, 23, 59);
    const next = new Date(2025, 2, 10, 0, 1);
    expect(todayMoodKey(day)).toBe("hourlooms_mood_2025-03-09");
    localStorage.setItem(todayMoodKey(day), "");
    expect(hasMoodToday(day)).toBe(false);
    rememberMoodToday("low", day);
    expect(moodToday(day)).toBe("low");
    expect(hasMoodToday(next)).toBe(false);
  });
});

describe("MoodFace", () => {
  it("shows the still face until the file loads, then sets the mood position", async () => {
    render(<MoodFace mood={MOODS[1]} size={34} />);
    const face = screen.getByTestId("mood-face");
    expect(screen.getByTestId("mood-face-still").style.visibility).toBe("");
    await flush();
    const [rive] = fake.instances;
    expect(rive.options).toMatchObject({ src: "/rive/mira-moods.riv", stateMachine: "Mood" });
    act(() => rive.load());
    expect(rive.input("mood").value).toBe(1);
    expect(face.dataset.live).toBe("true");
    expect(screen.getByTestId("mood-face-still").style.visibility).toBe("hidden");
  });

  it("keeps the still face when the file fails", async () => {
    render(<MoodFace mood={MOODS[0]} />);
    await flush();
    act(() => fake.instances[0].fail());
    expect(screen.getByTestId("mood-face").dataset.live).toBeUndefined();
  });

  it("loads nothing under reduced motion", async () => {
    runtime.reduced = true;
    render(<MoodFace mood={MOODS[4]} ring wobble />);
    await flush();
    expect(runtime.loads).toBe(0);
    expect(fake.instances).toHaveLength(0);
    expect(screen.getByTestId("mood-face-still").style.animation).toContain("hl-wobble");
  });
});

describe("MoodFace motion", () => {
  it.each([
    [18, true],
    [34, false],
    [92, false],
  ])("a %d px face holds still after each change: %s", async (size, holds) => {
    vi.useFakeTimers();
    try {
      const { rerender } = render(<MoodFace mood={MOODS[1]} size={size} />);
      await act(async () => {
        await vi.runOnlyPendingTimersAsync();
      });
      const [rive] = fake.instances;
      act(() => rive.load());
      act(() => vi.advanceTimersByTime(450));
      expect(rive.paused.length > 0).toBe(holds);
      const pausedBefore = rive.paused.length;
      rerender(<MoodFace mood={MOODS[4]} size={size} />);
      expect(rive.input("mood").value).toBe(4);
      act(() => vi.advanceTimersByTime(449));
      expect(rive.paused.length).toBe(pausedBefore);
      act(() => vi.advanceTimersByTime(1));
      expect(rive.paused.length > pausedBefore).toBe(holds);
    } finally {
      vi.useRealTimers();
    }
  });
});

describe("MoodSheet", () => {
  it("preselects good, confirms the picked mood with a trimmed note", () => {
    runtime.reduced = true;
    const onConfirm = vi.fn();
    render(<MoodSheet initial={null} onConfirm={onConfirm} onSkip={() => undefined} />);
    expect(screen.getByRole("radio", { name: /Good/ }).getAttribute("aria-checked")).toBe("true");
    fireEvent.click(screen.getByTitle("Low"));
    expect(screen.getByText("Low energy, slow clock")).toBeTruthy();
    fireEvent.change(screen.getByPlaceholderText("Add a note (optional) — what's driving the mood?"), { target: { value: "   " } });
    fireEvent.click(screen.getByRole("button", { name: "Save mood" }));
    expect(onConfirm).toHaveBeenCalledWith("low", "");
  });

  it("skips through the close button and the backdrop, not through Escape", () => {
    runtime.reduced = true;
    const onSkip = vi.fn();
    const { container } = render(<MoodSheet initial="great" onConfirm={() => undefined} onSkip={onSkip} />);
    fireEvent.keyDown(document, { key: "Escape" });
    expect(onSkip).not.toHaveBeenCalled();
    fireEvent.click(screen.getByRole("button", { name: "Close" }));
    fireEvent.click(container.ownerDocument.querySelector(".bg-black\\/45")!);
    expect(onSkip).toHaveBeenCalledTimes(2);
    expect(screen.getAllByTestId("mood-face")).toHaveLength(6);
  });
});
