import { beforeEach, describe, expect, it, vi } from "vitest";

const loader = vi.hoisted(() => ({ wasm: [] as unknown[], fallback: [] as unknown[], instances: 0 }));
vi.mock("@rive-app/canvas", () => {
  return {
    RuntimeLoader: {
      setWasmUrl: (url: string) => loader.wasm.push(url),
      setWasmFallbackUrl: (url: string | null) => loader.fallback.push(url),
      awaitInstance: async () => void loader.instances++,
    },
  };
});

beforeEach(() => {
  vi.resetModules();
  Object.assign(loader, { wasm: [], fallback: [], instances: 0 });
});

describe("loadAnimationRuntime", () => {
  it("loads once per page, pointed at our renderer with no outside fallback", async () => {
    const { loadAnimationRuntime } = await import("./animationRuntime");
    const [a, b] = await Promise.all([loadAnimationRuntime(), loadAnimationRuntime()]);
    expect(a).toBe(b);
    expect(loadAnimationRuntime()).toBe(loadAnimationRuntime());
    expect(loader.wasm).toEqual(["/rive/rive.wasm"]);
    expect(loader.fallback).toEqual([null]);
  });

  it("prepares ahead: starts the one load and the renderer's, pointed at our renderer", async () => {
    const { loadAnimationRuntime, prepareAnimationRuntime } = await import("./animationRuntime");
    prepareAnimationRuntime();
    await loadAnimationRuntime();
    await vi.waitFor(() => expect(loader.instances).toBe(1));
    expect(loader.wasm).toEqual(["/rive/rive.wasm"]);
  });
  it("keeps a failed load for the rest of the page", async () => {
    vi.doMock("@rive-app/canvas", () => {
      throw new Error("chunk failed");
    });
    const { loadAnimationRuntime } = await import("./animationRuntime");
    const first = loadAnimationRuntime();
    await expect(first).rejects.toThrow();
    vi.doUnmock("@rive-app/canvas");
    expect(loadAnimationRuntime()).toBe(first);
  });
});

describe("setInputValue", () => {
  it.each([
    [3, 3, []],
    [3, 4, [4]],
    [false, true, [true]],
  ])("from %s to %s writes %j", async (start, next, writes) => {
    const { setInputValue } = await import("./animationRuntime");
    const seen: unknown[] = [];
    let v: number | boolean = start;
    setInputValue({ get value() { return v; }, set value(x) { seen.push(x); v = x; } }, next);
    expect(seen).toEqual(writes);
  });

  it("swallows a failing write and ignores a missing input", async () => {
    const { setInputValue } = await import("./animationRuntime");
    expect(() => setInputValue({ get value() { return 0; }, set value(_x) { throw new Error("gone"); } }, 1)).not.toThrow();
    expect(() => setInputValue(null, 1)).not.toThrow();
  });
});
