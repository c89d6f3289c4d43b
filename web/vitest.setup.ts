import { cleanup, configure } from "@testing-library/react";
import { afterEach } from "vitest";
import { uninstallFakeBridge } from "./src/testing/fakeBridge";

// A loaded CI machine can take longer than the library's 1 s to render a
// screen that waits on a query; what is awaited still has to appear.
configure({ asyncUtilTimeout: 15_000 });

afterEach(() => {
  cleanup();
  uninstallFakeBridge();
  localStorage.clear();
});
