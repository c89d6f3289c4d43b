import { act, fireEvent, render, screen } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { makeFakeRuntime } from "@/features/mascot/fakeRuntime";

const runtime = vi.hoisted(() => ({ current: null as unknown, reduced: false, fail: false }));
vi.mock("@/features/mascot/animationRuntime", async (original) => ({
  ...(await original<typeof import("@/features/mascot/animationRuntime")>()),
  loadAnimationRuntime: () => (runtime.fail ? Promise.reject(new Error("offline")) : Promise.resolve(runtime.current)),
  prefersReducedMotion: () => runtime.reduced,
}));
const { ClockFace } = await import("./ClockFace");
import { untilNextTick } from "@/lib/beat";
import { faceById, handStepsPerSecond } from "./clockFaces";

const ALL = ["hh", "mm", "ss", "beat", "running", "status", "secA", "minA", "hourA", "secT", "minT", "ink", "acc"];
let fake: ReturnType<typeof makeFakeRuntime>;
const flush = () => act(() => new Promise((r) => setTimeout(r, 0)));

beforeEach(() => {
  fake = makeFakeRuntime({ viewModel: ALL });
  runtime.current = fake.module;
  runtime.reduced = false;
  runtime.fail = false;
});

describe("ClockFace", () => {
  it("switches designs both ways, remembers the choice and labels the analog one Classic", () => {
    runtime.fail = true;
    render(<ClockFace elapsed={0} running={false} teal="var(--hl-acc)" />);
    expect(screen.getByText("Digital")).toBeTruthy();
    fireEvent.click(screen.getByTitle("Previous clock design"));
    expect(screen.getByTestId("clock-face").dataset.face).toBe("dial");
    expect(screen.getByText("Awaiting")).toBeTruthy();
    expect(screen.getByTestId("clock-drawn").style.animation).toContain("hl-slideLA");
    fireEvent.click(screen.getByTitle("Next clock design"));
    fireEvent.click(screen.getByTitle("Next clock design"));
    fireEvent.click(screen.getByTitle("Next clock design"));
    expect(screen.getByText("Classic")).toBeTruthy();
    expect(localStorage.getItem("hourlooms_clock_face")).toBe("analog");
    expect(screen.getByTestId("clock-drawn").style.animation).toContain("hl-slideRB");
  });

  it("stays on the drawn design when the file has no Clock view model", async () => {
    fake = makeFakeRuntime({ viewModel: null });
    runtime.current = fake.module;
    render(<ClockFace elapsed={125} running={false} teal="x" />);
    await flush();
    act(() => fake.instances[0].load());
    expect(screen.getByTestId("clock-drawn")).toBeTruthy();
    expect(screen.getByTestId("clock-face").dataset.live).toBeUndefined();
  });

  it("goes live on the face's artboard and drives the view model", async () => {
    document.documentElement.style.setProperty("--foreground", "#17181c");
    document.documentElement.style.setProperty("--primary", "color-mix(in srgb, red 50%, blue)");
    const { rerender } = render(<ClockFace elapsed={125} running={false} teal="x" />);
    await flush();
    const [rive] = fake.instances;
    expect(rive.options).toMatchObject({ src: "/rive/mira-clocks.riv", artboard: "Digital", stateMachine: "Clock", autoBind: false });
    act(() => rive.load());
    expect(rive.bound).not.toBeNull();
    expect(screen.queryByTestId("clock-drawn")).toBeNull();
    expect(rive.prop("string", "mm")?.value).toBe("02");
    expect(rive.prop("string", "ss")?.value).toBe("05");
    expect(rive.prop("string", "status")?.value).toBe("PAUSED");
    expect(rive.prop("number", "beat")?.value).toBe(1);
    expect(rive.prop("number", "secT")?.value).toBeCloseTo(5 / 60);
    expect(rive.prop("color", "ink")?.value).toBe(0xff17181c);
    expect(rive.prop("color", "acc")).toBeUndefined();
    rerender(<ClockFace elapsed={126} running={false} teal="x" />);
    // Unchanged texts are not written again.
    expect(rive.prop("string", "mm")?.writes).toEqual(["02"]);
    expect(rive.prop("string", "ss")?.writes).toEqual(["05", "06"]);
  });

  it("sweeps the hands between ticks without passing the next second", async () => {
    vi.useFakeTimers({ toFake: ["requestAnimationFrame", "cancelAnimationFrame", "performance", "setTimeout"] });
    try {
      // A face that draws the hands.
      localStorage.setItem("hourlooms_clock_face", "analog");
      const { rerender } = render(<ClockFace elapsed={58} running teal="x" />);
      await act(async () => {
        await vi.advanceTimersByTimeAsync(1);
      });
      const [rive] = fake.instances;
      act(() => rive.load());
      // The count reaches 59 on the page's tick.
      act(() => vi.advanceTimersByTime(untilNextTick(performance.now())));
      rerender(<ClockFace elapsed={59} running teal="x" />);
      act(() => vi.advanceTimersByTime(600));
      expect(rive.prop("number", "secT")!.value as number).toBeCloseTo(59.6 / 60, 3);
      act(() => vi.advanceTimersByTime(2000));
      // A late tick: the hands hold on their last step before the whole second, never on it.
      const steps = handStepsPerSecond(faceById("analog").tip);
      expect(rive.prop("number", "secT")!.value as number).toBeCloseTo((60 - 1 / steps) / 60, 3);
      expect(rive.prop("string", "status")?.value).toBe("TRACKING");
    } finally {
      vi.useRealTimers();
    }
  });

  it("under reduced motion creates no animation at all", async () => {
    runtime.reduced = true;
    render(<ClockFace elapsed={3600} running teal="x" />);
    await flush();
    expect(fake.instances).toHaveLength(0);
    expect(screen.queryByTestId("clock-canvas")).toBeNull();
    expect(screen.getByTestId("clock-drawn").textContent).toContain("01:00:00");
  });
});
