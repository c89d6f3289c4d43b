import { describe, expect, it } from "vitest";
import { firstName, greeting, initials, selectionPath, totalOnTask } from "./timerScreenRules";
import { trayLabel } from "./useTrayMenu";

describe("greeting and names", () => {
  it.each([
    [9, "Good morning"],
    [11, "Good morning"],
    [12, "Good afternoon"],
    [16, "Good afternoon"],
    [17, "Good evening"],
  ])("%d h: %s", (hour, text) => expect(greeting(hour)).toBe(text));

  it.each([
    ["Ada Lovelace Byron", "Ada", "AL"],
    ["  grace  ", "grace", "G"],
    ["", "there", "?"],
    [null, "there", "?"],
  ])("%j greets %s with initials %s", (name, first, letters) => {
    expect(firstName(name)).toBe(first);
    expect(initials(name)).toBe(letters);
  });

  it.each([
    ["Acme", "Website", true, "Acme › Website"],
    ["Acme", undefined, true, "Acme"],
    [undefined, undefined, false, "Pick a workspace to begin"],
  ])("path of %s / %s", (ws, project, has, path) => expect(selectionPath(ws, project, has)).toBe(path));
});

describe("totalOnTask", () => {
  const start = 1_000_000;
  const running = (elapsed: number) => ({ running: true, anchorMs: start + 10_000, elapsedBase: 10, elapsed });
  it.each([
    ["idle: the stored total", { total: 600, at: 5 }, { running: false, anchorMs: null, elapsedBase: 0, elapsed: 0 }, 600],
    ["nothing stored", undefined, running(30), 30],
    ["seen before the session began: all elapsed added", { total: 600, at: start - 5_000 }, running(30), 630],
    ["seen 20 s in: only later seconds added", { total: 620, at: start + 20_000 }, running(30), 630],
    ["at 0 (running time left out by the service)", { total: 600, at: 0 }, running(30), 630],
  ])("%s", (_, seen, timer, total) => expect(totalOnTask(seen, timer)).toBe(total));
});

describe("trayLabel", () => {
  const task = { id: "WEB-14", code: "WEB-14", title: "Checkout page", icon: null };
  const section = { id: "s", name: "Build" };
  it.each([
    ["no task", null, false, null, null],
    ["idle", task, false, section, "WEB-14 Checkout page"],
    ["running without a section", task, true, null, "WEB-14 Checkout page"],
    ["running with a section", task, true, section, "WEB-14 › Build"],
    ["a task taken over", { id: "RES-3", title: "Interviews" }, false, null, "RES-3 Interviews"],
    ["a task taken over, running", { id: "RES-3", title: "Interviews" }, true, null, "RES-3 Interviews"],
    ["a task taken over with a section", { id: "RES-3", title: "Interviews" }, true, section, "RES-3 › Build"],
    ["a bare id", { id: "RES-3" }, false, null, "RES-3"],
  ])("%s", (_, t, running, s, label) => expect(trayLabel(t, running, s)).toBe(label));
});
