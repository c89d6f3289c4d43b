import { afterEach, describe, expect, it, vi } from "vitest";
import { resetAuthForTests } from "@/features/auth/authStore";
import { installFakeBridge } from "@/testing/fakeBridge";
import { pageSteps } from "./pageSteps";

let host: HTMLElement | undefined;

afterEach(() => {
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
});
