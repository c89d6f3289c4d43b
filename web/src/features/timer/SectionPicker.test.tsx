import { act, render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { beforeEach, describe, expect, it } from "vitest";
import { isSectionPickerOpen, requestSection, type Section } from "@/api/sections";
import { installFakeBridge } from "@/testing/fakeBridge";
import { SectionPicker, shortcutHint } from "./SectionPicker";

const s = (id: string, position: number, extra: Partial<Section> = {}): Section => ({
  id, name: `Part ${id}`, done: false, position, ...extra,
});
const base = { workspaceId: "ws_acme", projectId: "WEB", taskId: "WEB-14" };

beforeEach(() => {
  installFakeBridge();
});

function ask(sections?: Section[]) {
  let answer: Promise<unknown> = Promise.resolve();
  act(() => {
    answer = requestSection({ ...base, ...(sections ? { sections } : {}) });
  });
  return answer;
}

describe("SectionPicker", () => {
  it("lists by position, picks the first open row and answers the picked section on Start", async () => {
    const user = userEvent.setup();
    render(<SectionPicker />);
    const answer = ask([s("c", 3, { points: 1 }), s("a", 1, { done: true }), s("b", 2)]);
    expect(isSectionPickerOpen()).toBe(true);
    expect(screen.getByText("3 sections · 1 done")).toBeTruthy();
    const rows = screen.getAllByText(/^Part /).map((el) => el.textContent);
    expect(rows).toEqual(["Part a", "Part b", "Part c"]);
    expect(screen.getAllByText(/^0\d$/).map((el) => el.textContent)).toEqual(["01", "02", "03"]);
    expect(screen.getByText("1 pt")).toBeTruthy();
    expect(screen.getByText("Done").getAttribute("data-tag")).toBe("done");
    expect(screen.getByText(/pick$/).textContent).toBe("2–3 pick");
    await user.keyboard("1");
    expect(screen.getByRole("button", { name: /Start 02/ })).toBeTruthy();
    await user.keyboard("3");
    await user.click(screen.getByRole("button", { name: /Start 03/ }));
    await expect(answer).resolves.toEqual({ id: "c", name: "Part c" });
    expect(screen.queryByTestId("section-picker")).toBeNull();
  });

  it("draws the rail, the list of rows with their nodes, the key hints and the footer", () => {
    render(<SectionPicker />);
    void ask([s("a", 1, { done: true }), s("b", 2, { points: 3 }), s("c", 3)]);
    const picker = screen.getByTestId("section-picker");
    const one = (selector: string) => picker.querySelectorAll(selector);
    expect([...one(".hl-sp-rail > i")].map((i) => [i.hasAttribute("data-done"), i.hasAttribute("data-picked")])).toEqual([
      [true, false],
      [false, true],
      [false, false],
    ]);
    const track = picker.querySelector(".hl-sp-track");
    expect(track?.getAttribute("role")).toBe("radiogroup");
    const rows = [...track!.querySelectorAll(":scope > .hl-sp-row")];
    expect(rows).toHaveLength(3);
    // Each row: number, node (check mark or diamond radio), body, tag.
    expect(rows.map((r) => r.querySelector(".hl-sp-node > .hl-sp-check, .hl-sp-node > .hl-sp-radio")?.className.includes("hl-sp-radio"))).toEqual([
      false,
      true,
      true,
    ]);
    expect(picker.querySelector(".hl-sp-pts")?.textContent).toBe("3 pts");
    expect(picker.querySelector(".hl-sp-fresh")?.textContent).toBe("not started");
    expect(picker.querySelector(".hl-sp-sub")?.textContent).toBe("This task is timed section by section. Pick the one you're on.");
    expect(picker.querySelector(".hl-sp-keys")?.textContent).toContain("pick");
    expect(screen.getByRole("button", { name: "Not now" }).classList.contains("hl-sp-later")).toBe(true);
  });

  it("shows ghost rows while the sections load", () => {
    const bridge = installFakeBridge();
    bridge.reply("api_request", () => new Promise(() => undefined));
    render(<SectionPicker />);
    void ask();
    const status = screen.getByRole("status", { name: "Loading sections" });
    expect([...status.querySelectorAll(".hl-sp-ghost")].map((g) => (g as HTMLElement).style.getPropertyValue("--w"))).toEqual([
      "78%",
      "52%",
      "66%",
    ]);
  });

  it.each([
    ["Escape", "{Escape}"],
    ["Enter on Not now", "{Enter}"],
  ])("answers null with %s", async (_, keys) => {
    const user = userEvent.setup();
    render(<SectionPicker />);
    const answer = ask([s("a", 1), s("b", 2)]);
    if (keys === "{Enter}") screen.getByRole("button", { name: "Not now" }).focus();
    await user.keyboard(keys);
    await expect(answer).resolves.toBeNull();
  });

  it("loads the sections itself when none are given, and offers Try again after a failure", async () => {
    const bridge = installFakeBridge();
    bridge.replySequence(
      "api_request",
      { status: 500, body: JSON.stringify({ message: "Service down" }) },
      { status: 200, body: JSON.stringify({ data: { sections: [s("x", 1)] } }) },
    );
    const user = userEvent.setup();
    render(<SectionPicker />);
    const answer = ask();
    expect(await screen.findByRole("alert")).toHaveProperty("textContent", "Couldn't load the sections: Service down");
    await user.click(screen.getByRole("button", { name: "Try again" }));
    await user.click(await screen.findByRole("button", { name: /Start 01/ }));
    await expect(answer).resolves.toEqual({ id: "x", name: "Part x" });
    expect(String(bridge.calls("api_request")[0].args?.path)).toBe("/workspaces/ws_acme/projects/WEB/tasks/WEB-14/sections");
  });

  it("cannot start with every section done, and answers a newer request's predecessor with null", async () => {
    render(<SectionPicker />);
    const first = ask([s("a", 1)]);
    const second = ask([s("a", 1, { done: true })]);
    await expect(first).resolves.toBeNull();
    expect(screen.getByText("Every section is done. Open one again on the task to time it.")).toBeTruthy();
    expect(screen.getByRole("button", { name: "Start" })).toHaveProperty("disabled", true);
    act(() => screen.getByRole("button", { name: "Not now" }).click());
    await expect(second).resolves.toBeNull();
  });
});

describe("shortcutHint", () => {
  it.each([
    [[1], null],
    [[2, 3], { range: [2, 3] }],
    [[1, 3, 4], { keys: [1, 3, 4] }],
    [[1, 2, 3, 4, 5, 6, 7, 8, 9], { range: [1, 9] }],
    [[1, 3, 5, 7, 8, 9], { keys: [1, 3, 5, 7, 8] }],
  ])("%j", (numbers, hint) => expect(shortcutHint(numbers)).toEqual(hint));
});
