import { afterEach, describe, expect, it } from "vitest";
import { domSignals, pageActivity, pageIsActive, startPageActivity, watchPageActivity } from "./pageActivity";

describe("pageIsActive", () => {
  it.each([
    [true, true, true, true],
    [true, false, true, false],
    [false, true, true, false],
    [false, false, true, false],
    [true, false, false, true],
    [false, false, false, false],
  ])("visible %s, focused %s, needs focus %s → %s", (visible, focused, needsFocus, active) => {
    expect(pageIsActive(visible, focused, needsFocus)).toBe(active);
  });
});

describe("watchPageActivity", () => {
  let visibility: DocumentVisibilityState = "visible";
  let focused = true;
  const doc = Object.defineProperties(new EventTarget(), {
    visibilityState: { get: () => visibility },
    hasFocus: { value: () => focused },
  }) as unknown as Document;
  const win = new EventTarget() as unknown as Window;
  const root = document.createElement("html");

  afterEach(() => {
    visibility = "visible";
    focused = true;
  });

  it("marks the root while the window is unfocused or hidden and tells subscribers once per change", () => {
    const watcher = watchPageActivity(domSignals(doc, win), { needsFocus: true, root });
    const seen: boolean[] = [];
    watcher.subscribe(() => seen.push(watcher.active()));
    expect(root.hasAttribute("data-motion")).toBe(false);

    focused = false;
    win.dispatchEvent(new Event("blur"));
    expect(root.getAttribute("data-motion")).toBe("paused");
    visibility = "hidden";
    doc.dispatchEvent(new Event("visibilitychange"));
    focused = true;
    win.dispatchEvent(new Event("focus"));
    expect(root.getAttribute("data-motion")).toBe("paused");
    visibility = "visible";
    doc.dispatchEvent(new Event("visibilitychange"));
    expect(root.hasAttribute("data-motion")).toBe(false);
    // Hiding an unfocused page is news too: what keeps time stops drawing then.
    expect(seen).toEqual([false, false, true]);

    watcher.stop();
    focused = false;
    win.dispatchEvent(new Event("blur"));
    expect(seen).toEqual([false, false, true]);
    expect(root.hasAttribute("data-motion")).toBe(false);
  });

  it("tells subscribers when the page is hidden or shown while unfocused, and reads visibility apart from focus", () => {
    const watcher = watchPageActivity(domSignals(doc, win), { needsFocus: true, root });
    const seen: [boolean, boolean][] = [];
    watcher.subscribe(() => seen.push([watcher.active(), watcher.visible()]));
    focused = false;
    win.dispatchEvent(new Event("blur"));
    visibility = "hidden";
    doc.dispatchEvent(new Event("visibilitychange"));
    visibility = "visible";
    doc.dispatchEvent(new Event("visibilitychange"));
    // A focus event that changes neither tells nobody.
    win.dispatchEvent(new Event("blur"));
    expect(seen).toEqual([
      [false, true],
      [false, false],
      [false, true],
    ]);
    watcher.stop();
  });

  it("starts paused in a window that opens without the focus", () => {
    focused = false;
    const watcher = watchPageActivity(domSignals(doc, win), { needsFocus: true, root });
    expect(watcher.active()).toBe(false);
    expect(root.getAttribute("data-motion")).toBe("paused");
    watcher.stop();
  });

  it("counts the page as active until a watcher starts and after it stops", () => {
    expect(pageActivity().active()).toBe(true);
    focused = false;
    const watcher = startPageActivity(true, domSignals(doc, win));
    expect(pageActivity().active()).toBe(false);
    watcher.stop();
    expect(pageActivity().active()).toBe(true);
  });
});
