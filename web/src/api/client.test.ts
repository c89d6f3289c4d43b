import { beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeBridge, type FakeBridge } from "@/testing/fakeBridge";
import { serviceRequest, UNAUTHORIZED_EVENT } from "./client";
import { ApiError } from "./errors";

let bridge: FakeBridge;
beforeEach(() => {
  bridge = installFakeBridge();
  vi.spyOn(console, "log").mockImplementation(() => undefined);
  vi.spyOn(console, "error").mockImplementation(() => undefined);
});

async function failure(promise: Promise<unknown>): Promise<ApiError> {
  const error = await promise.then(
    () => {
      throw new Error("expected a failure");
    },
    (e: unknown) => e,
  );
  expect(error).toBeInstanceOf(ApiError);
  return error as ApiError;
}

describe("serviceRequest", () => {
  it("sends method, path and body through api_request and returns the parsed reply", async () => {
    bridge.reply("api_request", { status: 200, body: '{"data":[1,2]}' });
    await expect(serviceRequest("/workspaces")).resolves.toEqual({ data: [1, 2] });
    await serviceRequest("/x", { method: "POST", body: { a: 1 } });
    expect(bridge.calls("api_request").map((c) => c.args)).toEqual([
      { method: "GET", path: "/workspaces", body: null },
      { method: "POST", path: "/x", body: { a: 1 } },
    ]);
    expect(console.log).toHaveBeenCalledWith("[API] GET /workspaces");
  });

  it.each([
    // status, body, message, code
    [409, '{"error":"SECTION_REQUIRED","message":"Pick a section"}', "Pick a section", "SECTION_REQUIRED"],
    [500, "<html>oops</html>", "Request failed with status 500", undefined],
    [404, '{"message":""}', "Request failed with status 404", undefined],
    [400, '{"error":42,"message":"Bad"}', "Bad", undefined],
    [302, "", "Request failed with status 302", undefined],
    [199, "null", "Request failed with status 199", undefined],
  ])("status %i with %j fails with %j (code %s)", async (status, body, message, code) => {
    bridge.reply("api_request", { status, body });
    const error = await failure(serviceRequest("/p"));
    expect(error).toMatchObject({ name: "ApiError", statusCode: status, message, code });
    expect(console.error).toHaveBeenCalledWith(`[API] GET /p -> ${status}:`, message);
  });

  it.each([
    ["Could not reach Tallomer. Check your connection.", "Could not reach Tallomer. Check your connection."],
    ["Not a Tallomer API path.", "Not a Tallomer API path."],
    [undefined, "Network error"],
    ["", "Network error"],
  ])("a failed command (%j) becomes status 0 with %j", async (text, message) => {
    bridge.reply("api_request", () => Promise.reject(text));
    const error = await failure(serviceRequest("/p", { method: "PUT" }));
    expect(error).toMatchObject({ statusCode: 0, message, code: undefined });
    expect(console.error).toHaveBeenCalledWith("[API] PUT /p -> Error:", message);
  });

  it("raises the unauthorised event once per 401 reply, and never for other statuses", async () => {
    const heard = vi.fn();
    window.addEventListener(UNAUTHORIZED_EVENT, heard);
    try {
      bridge.replySequence("api_request", { status: 401, body: "" }, { status: 403, body: "" }, { status: 401, body: "{}" });
      await failure(serviceRequest("/a"));
      await failure(serviceRequest("/b"));
      await failure(serviceRequest("/c"));
      expect(heard).toHaveBeenCalledTimes(2);
    } finally {
      window.removeEventListener(UNAUTHORIZED_EVENT, heard);
    }
  });

  it("returns nothing for an empty 2xx reply", async () => {
    bridge.reply("api_request", { status: 204, body: "" });
    await expect(serviceRequest("/p", { method: "DELETE" })).resolves.toBeUndefined();
  });

  it("fails with the parse error itself when a 2xx reply is not JSON", async () => {
    bridge.reply("api_request", { status: 200, body: "not json" });
    await expect(serviceRequest("/p")).rejects.toBeInstanceOf(SyntaxError);
  });
});
