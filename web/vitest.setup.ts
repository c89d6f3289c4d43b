import { cleanup } from "@testing-library/react";
import { afterEach } from "vitest";
import { uninstallFakeBridge } from "./src/testing/fakeBridge";

afterEach(() => {
  cleanup();
  uninstallFakeBridge();
  localStorage.clear();
});
