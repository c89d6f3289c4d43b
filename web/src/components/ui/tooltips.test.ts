import { fireEvent } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { HELD_TITLE, installTooltips, TIP_DELAY_MS, type TipClock } from "./tooltips";

/** A clock that runs its one pending callback only when told. */
function manualClock() {
  let pending: { run: () => void; ms: number } | null = null;
  const clock: TipClock = {
    set: (run, ms) => (pending = { run, ms }),
    clear: (handle) => {
      if (handle === pending) pending = null;
    },
  };
  return {
    clock,
    waiting: () => pending !== null,
    /** Let the rest delay pass. */
    rest() {
      const due = pending;
      pending = null;
      expect(due?.ms).toBe(TIP_DELAY_MS);
      due?.run();
    },
  };
}

let uninstall: () => void;
let time: ReturnType<typeof manualClock>;

beforeEach(() => {
  document.body.innerHTML = `
    <main>
      <button id="gear" title="Settings"><svg></svg></button>
      <button id="close" title="Close" aria-label="Close settings"><svg></svg></button>
      <div id="panel" title="Counted from this device"><span id="label">Today</span><button id="inner" title="Change project &amp; task">Checkout</button></div>
      <p id="plain">No title</p>
    </main>`;
  time = manualClock();
  uninstall = installTooltips(document, time.clock);
});

afterEach(() => uninstall());

const el = (id: string) => document.getElementById(id)!;
const tip = () => document.querySelector<HTMLElement>('[role="tooltip"]');
const rest = (id: string) => {
  fireEvent.mouseOver(el(id));
  time.rest();
};

describe("page tooltips", () => {
  it("show the title after the pointer rests, holding it away from the web view's own tooltip, and give it back on leaving", () => {
    fireEvent.mouseOver(el("gear"));
    expect(tip()).toBeNull();
    expect(el("gear").hasAttribute("title")).toBe(false);
    expect(el("gear").getAttribute(HELD_TITLE)).toBe("Settings");
    // A button named only by its title keeps its name meanwhile.
    expect(el("gear").getAttribute("aria-label")).toBe("Settings");

    time.rest();
    expect(tip()?.textContent).toBe("Settings");

    fireEvent.mouseOut(el("gear"), { relatedTarget: el("plain") });
    expect(tip()).toBeNull();
    expect(el("gear").getAttribute("title")).toBe("Settings");
    expect(el("gear").hasAttribute(HELD_TITLE)).toBe(false);
    expect(el("gear").hasAttribute("aria-label")).toBe(false);
  });

  it("keep an element's own accessible name", () => {
    rest("close");
    expect(el("close").getAttribute("aria-label")).toBe("Close settings");
    fireEvent.mouseOut(el("close"), { relatedTarget: null });
    expect(el("close").getAttribute("aria-label")).toBe("Close settings");
    expect(el("close").getAttribute("title")).toBe("Close");
  });

  it("hold every title around the pointer and show the nearest one", () => {
    rest("inner");
    expect(tip()?.textContent).toBe("Change project & task");
    expect(el("panel").hasAttribute("title")).toBe(false);
    fireEvent.mouseOut(el("inner"), { relatedTarget: el("plain") });
    expect(el("panel").getAttribute("title")).toBe("Counted from this device");
    expect(el("inner").getAttribute("title")).toBe("Change project & task");
  });

  it("stay while the pointer moves within the element", () => {
    fireEvent.mouseOver(el("panel"));
    time.rest();
    fireEvent.mouseOut(el("panel"), { relatedTarget: el("label") });
    fireEvent.mouseOver(el("label"));
    expect(tip()?.textContent).toBe("Counted from this device");
    // A titled element inside has a tip of its own.
    fireEvent.mouseOut(el("label"), { relatedTarget: el("inner") });
    fireEvent.mouseOver(el("inner"));
    expect(tip()).toBeNull();
    time.rest();
    expect(tip()?.textContent).toBe("Change project & task");
  });

  it.each<[string, () => void]>([
    ["the pointer leaves the window", () => fireEvent.mouseOut(el("gear"), { relatedTarget: null })],
    ["the pointer leaves the page", () => fireEvent.mouseLeave(document.documentElement)],
    ["the window loses focus", () => fireEvent.blur(window)],
    ["the page is hidden", () => {
      Object.defineProperty(document, "visibilityState", { value: "hidden", configurable: true });
      fireEvent(document, new Event("visibilitychange"));
      delete (document as { visibilityState?: unknown }).visibilityState;
    }],
  ])("close and give the title back when %s", (_name, happen) => {
    rest("gear");
    happen();
    expect(tip()).toBeNull();
    expect(el("gear").getAttribute("title")).toBe("Settings");
  });

  it.each<[string, () => void]>([
    ["a press", () => fireEvent.mouseDown(el("gear"))],
    ["a key", () => fireEvent.keyDown(document.body, { key: "a" })],
    ["the wheel", () => fireEvent.wheel(el("gear"))],
  ])("close on %s and stay closed until the pointer comes back", (_name, happen) => {
    rest("gear");
    happen();
    expect(tip()).toBeNull();
    // Still held, so the web view has no tooltip to draw either.
    expect(el("gear").hasAttribute("title")).toBe(false);
    fireEvent.mouseOut(el("gear"), { relatedTarget: el("plain") });
    fireEvent.mouseOver(el("gear"));
    time.rest();
    expect(tip()?.textContent).toBe("Settings");
  });

  describe("where the layout is known", () => {
    // The page's layout as the tests set it: each element's box, and what lies on top at a point.
    let boxes: Map<Element, DOMRect>;
    let onTop: Element | null;
    beforeEach(() => {
      boxes = new Map([[el("gear"), new DOMRect(100, 200, 36, 36)]]);
      onTop = null;
      vi.spyOn(Element.prototype, "getBoundingClientRect").mockImplementation(function (this: Element) {
        return boxes.get(this) ?? new DOMRect(0, 0, 80, 20);
      });
      document.elementFromPoint = (x: number, y: number) => {
        if (onTop) return onTop;
        const hit = [...boxes].find(([, b]) => x >= b.left && x < b.right && y >= b.top && y < b.bottom);
        return hit ? hit[0] : document.body;
      };
    });
    afterEach(() => {
      delete (document as { elementFromPoint?: unknown }).elementFromPoint;
    });
    const pageChanges = async () => {
      document.body.appendChild(document.createElement("aside"));
      await new Promise<void>((done) => queueMicrotask(done));
    };

    it("place the tip below its element", () => {
      fireEvent.mouseMove(el("gear"), { clientX: 110, clientY: 210 });
      rest("gear");
      expect(tip()?.style.top).toBe("242px");
    });

    it.each<[string, () => void]>([
      ["its element moved", () => boxes.set(el("gear"), new DOMRect(100, 260, 36, 36))],
      ["something covers its element", () => (onTop = el("plain"))],
    ])("close when %s, holding the title until the pointer leaves", async (_name, change) => {
      fireEvent.mouseMove(el("gear"), { clientX: 110, clientY: 210 });
      rest("gear");
      change();
      await pageChanges();
      expect(tip()).toBeNull();
      expect(el("gear").hasAttribute("title")).toBe(false);
    });

    it("never show for an element that slid from under a resting pointer", async () => {
      fireEvent.mouseOver(el("gear"));
      fireEvent.mouseMove(el("gear"), { clientX: 110, clientY: 210 });
      boxes.set(el("gear"), new DOMRect(100, 260, 36, 36));
      await pageChanges();
      expect(time.waiting()).toBe(false);
      expect(tip()).toBeNull();
    });

    it("stay while the page changes elsewhere", async () => {
      fireEvent.mouseMove(el("gear"), { clientX: 110, clientY: 210 });
      rest("gear");
      await pageChanges();
      expect(tip()?.textContent).toBe("Settings");
    });
  });

  it("close when the element leaves the page", async () => {
    rest("gear");
    el("gear").remove();
    await new Promise<void>((done) => queueMicrotask(done));
    expect(tip()).toBeNull();
  });

  it("never show for an element that went during the rest", async () => {
    fireEvent.mouseOver(el("gear"));
    el("gear").remove();
    await new Promise<void>((done) => queueMicrotask(done));
    expect(time.waiting()).toBe(false);
    expect(tip()).toBeNull();
  });

  it("follow a title the page changes while it is held", async () => {
    rest("inner");
    el("inner").setAttribute("title", "Stop the timer to switch tasks");
    await new Promise<void>((done) => queueMicrotask(done));
    expect(tip()?.textContent).toBe("Stop the timer to switch tasks");
    expect(el("inner").hasAttribute("title")).toBe(false);
    fireEvent.mouseOut(el("inner"), { relatedTarget: el("plain") });
    expect(el("inner").getAttribute("title")).toBe("Stop the timer to switch tasks");
  });

  it("give every title back when the page's tooltips end", () => {
    rest("inner");
    uninstall();
    expect(tip()).toBeNull();
    expect(el("inner").getAttribute("title")).toBe("Change project & task");
    expect(el("panel").getAttribute("title")).toBe("Counted from this device");
    fireEvent.mouseOver(el("gear"));
    expect(el("gear").getAttribute("title")).toBe("Settings");
    uninstall = () => undefined;
  });
});
