import { afterEach, describe, expect, it, vi } from "vitest";
import { ApiError } from "./errors";
import { createQueryClient, retryDelay, shouldRetry } from "./queryClient";

describe("retry rules", () => {
  it.each([
    // retries so far, error, retry?
    [0, new ApiError("x", 500), true],
    [1, new ApiError("x", 500), true],
    [2, new ApiError("x", 500), false],
    [0, new ApiError("x", 0), true],
    [0, new ApiError("x", 400), false],
    [0, new ApiError("x", 404), false],
    [0, new ApiError("x", 499), false],
    [0, new ApiError("x", 399), true],
    [0, new Error("other"), true],
    [2, new Error("other"), false],
  ])("after %i retries, %s: retry %s", (count, error, expected) => {
    expect(shouldRetry(count, error)).toBe(expected);
  });

  it.each([
    [0, 1000],
    [1, 2000],
    [2, 4000],
    [3, 8000],
    [6, 8000],
  ])("wait before retry %i is %i ms", (n, ms) => {
    expect(retryDelay(n)).toBe(ms);
  });
});

describe("query client", () => {
  afterEach(() => vi.useRealTimers());

  it("sets the product's freshness and cache times", () => {
    const defaults = createQueryClient().getDefaultOptions().queries;
    expect(defaults).toMatchObject({ staleTime: 30_000, gcTime: 600_000, refetchOnWindowFocus: true, refetchOnReconnect: true });
  });

  it("retries a 500 twice, after 1 s and then 2 s", async () => {
    vi.useFakeTimers();
    const client = createQueryClient();
    const attempts: number[] = [];
    const queryFn = () => {
      attempts.push(Date.now());
      return Promise.reject(new ApiError("Request failed with status 500", 500));
    };
    const result = client.fetchQuery({ queryKey: ["k"], queryFn }).catch((e: unknown) => e);
    await vi.advanceTimersByTimeAsync(999);
    expect(attempts).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(attempts).toHaveLength(2);
    await vi.advanceTimersByTimeAsync(1999);
    expect(attempts).toHaveLength(2);
    await vi.advanceTimersByTimeAsync(1);
    expect(attempts).toHaveLength(3);
    await vi.advanceTimersByTimeAsync(60_000);
    expect(attempts).toHaveLength(3);
    expect(await result).toBeInstanceOf(ApiError);
  });

  it("does not retry a 404", async () => {
    const client = createQueryClient();
    const queryFn = vi.fn(() => Promise.reject(new ApiError("Not found", 404)));
    await expect(client.fetchQuery({ queryKey: ["k"], queryFn })).rejects.toMatchObject({ statusCode: 404 });
    expect(queryFn).toHaveBeenCalledTimes(1);
  });
});
