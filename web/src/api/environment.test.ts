import { beforeEach, describe, expect, it } from "vitest";
import { installFakeBridge, Rejection, type FakeBridge } from "@/testing/fakeBridge";
import { loadEnvironment, resetEnvironmentForTests } from "./environment";

let bridge: FakeBridge;
beforeEach(() => {
  resetEnvironmentForTests();
  bridge = installFakeBridge();
});

const env = { name: "dev", wsBase: "wss://example.test", updates: true };

describe("loadEnvironment", () => {
  it("asks the host once per page", async () => {
    bridge.reply("app_environment", env);
    const [a, b] = await Promise.all([loadEnvironment(), loadEnvironment()]);
    await loadEnvironment();
    expect(a).toEqual(env);
    expect(b).toBe(a);
    expect(bridge.calls("app_environment")).toHaveLength(1);
  });

  it("asks again after a failure and passes the failure on", async () => {
    bridge.replySequence("app_environment", new Rejection("host busy"), env);
    await expect(loadEnvironment()).rejects.toMatchObject({ message: "host busy" });
    await expect(loadEnvironment()).resolves.toEqual(env);
    expect(bridge.calls("app_environment")).toHaveLength(2);
  });
});
