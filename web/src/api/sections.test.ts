import { describe, expect, it } from "vitest";
import { ApiError } from "./errors";
import {
  firstOpenSectionId,
  isSectionGone,
  isSectionPickerOpen,
  isSectionRequired,
  openSections,
  registerSectionPicker,
  requestSection,
  sectionBadges,
  sectionChoice,
  sectionOfReply,
  sectionShortcutNumbers,
  StartCancelled,
  startErrorText,
  timerLabel,
  type Section,
} from "./sections";

const s = (id: string, position: number, done = false, extra: Partial<Section> = {}): Section => ({
  id,
  name: id.toUpperCase(),
  done,
  position,
  ...extra,
});

describe("section errors", () => {
  it.each([
    [new ApiError("m", 409, "SECTION_REQUIRED"), true, false],
    [new ApiError("m", 400, "SECTION_REQUIRED"), false, false],
    [new ApiError("m", 409, "OTHER"), false, false],
    [new ApiError("m", 409, "SECTION_DONE"), false, true],
    [new ApiError("m", 404, "SECTION_NOT_FOUND"), false, true],
    [new ApiError("m", 0, "SECTION_NOT_FOUND"), false, true],
    [new Error("SECTION_REQUIRED"), false, false],
  ])("%o: required %s, gone %s", (error, required, gone) => {
    expect(isSectionRequired(error)).toBe(required);
    expect(isSectionGone(error)).toBe(gone);
  });
});

describe("open sections", () => {
  const list = [s("c", 3), s("a", 1, true), s("b", 2), s("d", 2), s("e", 0, true)];
  it("keeps the open ones by position, equal positions in their order", () => {
    expect(openSections(list).map((x) => x.id)).toEqual(["b", "d", "c"]);
    expect(firstOpenSectionId(list)).toBe("b");
    expect(firstOpenSectionId([s("a", 1, true)])).toBeNull();
  });

  it.each([
    [[], "b", "whole"],
    [list, "b", "show"],
    [list, "a", "ask"],
    [list, null, "ask"],
    [list, "zzz", "ask"],
  ] as const)("choice for %j with %s is %s", (sections, id, expected) => {
    expect(sectionChoice(sections, id)).toBe(expected);
  });
});

describe("section badges", () => {
  it.each([
    [{ points: 1 }, { points: "1 pt" }],
    [{ points: 3 }, { points: "3 pts" }],
    [{ points: 0.5 }, { points: "0.5 pts" }],
    [{ points: 0 }, {}],
    [{ points: null }, {}],
    [{ mySeconds: 90 }, { mySeconds: 90 }],
    [{ mySeconds: 0 }, {}],
    [{ checklist: { done: 1, total: 4 } }, { checklist: { done: 1, total: 4 } }],
    [{ checklist: { done: 0, total: 0 } }, {}],
  ])("%j gives %j", (extra, expected) => {
    expect(sectionBadges(s("x", 0, false, extra))).toEqual(expected);
  });
});

describe("shortcut numbers", () => {
  it("numbers the open rows among the first nine", () => {
    const twelve = Array.from({ length: 12 }, (_, i) => s(`s${i}`, i, i === 1));
    expect(sectionShortcutNumbers(twelve)).toEqual([1, 3, 4, 5, 6, 7, 8, 9]);
  });
});

describe("labels", () => {
  it.each([
    ["ABC-12", { id: "1", name: "Review" }, "ABC-12 › Review"],
    ["ABC-12", null, "ABC-12"],
    ["ABC-12", undefined, "ABC-12"],
  ])("%s with %j is %s", (code, section, expected) => {
    expect(timerLabel(code, section)).toBe(expected);
  });

  it.each([
    [{ sectionId: "s1", sectionName: "Build" }, { id: "s1", name: "Build" }],
    [{ sectionId: "s1" }, { id: "s1", name: "Section" }],
    [{ sectionId: "s1", sectionName: "" }, { id: "s1", name: "Section" }],
    [{ sectionName: "Build" }, null],
    [null, null],
  ])("section of reply %j is %j", (reply, expected) => {
    expect(sectionOfReply(reply)).toEqual(expected);
  });
});

describe("section picker bridge", () => {
  it("fails without a mounted picker", async () => {
    registerSectionPicker(null);
    await expect(requestSection({ workspaceId: "w", projectId: "p", taskId: "ABC-1" })).rejects.toThrow(
      "ABC-1 is divided into sections. Open Tallomer to pick one.",
    );
    expect(isSectionPickerOpen()).toBe(false);
  });

  it("counts the request while the picker decides and returns its answer", async () => {
    let answer: ((choice: { id: string; name: string } | null) => void) | undefined;
    registerSectionPicker((_request, resolve) => (answer = resolve));
    const pending = requestSection({ workspaceId: "w", projectId: "p", taskId: "T-1" });
    expect(isSectionPickerOpen()).toBe(true);
    answer?.({ id: "s", name: "S" });
    await expect(pending).resolves.toEqual({ id: "s", name: "S" });
    expect(isSectionPickerOpen()).toBe(false);
    registerSectionPicker(null);
  });
});

describe("start error text", () => {
  it.each([
    [new StartCancelled(), null],
    [new ApiError("No access", 403), "No access"],
    [new Error("boom"), "boom"],
    ["text", "Failed to start timer"],
    [undefined, "Failed to start timer"],
  ])("%o shows %j", (error, expected) => {
    expect(startErrorText(error)).toBe(expected);
  });

  it("names the cancelled start", () => {
    expect(new StartCancelled()).toMatchObject({ name: "StartCancelled", message: "Timer not started." });
  });
});
