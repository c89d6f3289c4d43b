import { QueryClientProvider } from "@tanstack/react-query";
import { act, render, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { beforeEach, describe, expect, it } from "vitest";
import type { Project, Task } from "@/api/endpoints";
import { queryKeys } from "@/api/queries";
import { queryClient } from "@/api/queryClient";
import { useSelectionStore } from "@/features/selection/selectionStore";
import { IDLE_TIMER, useTimerStore } from "@/features/timer/timerStore";
import { TaskPickerSheet } from "@/features/tasks/TaskPickerSheet";
import { acceptRecordingNotice, serveApi } from "@/testing/fakeApi";
import { installFakeBridge, Rejection, type FakeBridge } from "@/testing/fakeBridge";
import { matchSuggestion } from "./matchSuggestion";
import { useSuggestionStore, type Suggestion } from "./suggestionStore";
import { lookBehind, PEEK_SPACING_MS, resetPeekForTests } from "./useTaskSuggestions";

const project = (id: string): Project => ({ id, name: `Project ${id}`, icon: null, color: "blue" });
const task = (id: string): Task => ({ id, code: id, title: `Task ${id}`, icon: null });
const board = (code: string, tasks: string[]) => ({
  json: { data: { projectCode: code, columns: [{ id: "todo", name: "To do", isDone: false, tasks: tasks.map((t) => ({ code: t, title: `Task ${t}` })) }] } },
});

let bridge: FakeBridge;
beforeEach(() => {
  queryClient.clear();
  bridge = installFakeBridge();
  resetPeekForTests();
  acceptRecordingNotice();
  useTimerStore.setState({ ...IDLE_TIMER, loading: false });
  useSuggestionStore.getState().clear();
  useSelectionStore.setState({ selectedWorkspace: { id: "ws" }, selectedProject: null, selectedTask: null });
  queryClient.setQueryData(queryKeys.projects("ws"), [project("ABC"), project("XY")]);
});

function serveBoards(boards: Record<string, string[]>) {
  return serveApi(
    bridge,
    Object.fromEntries(Object.entries(boards).map(([code, tasks]) => [`GET /workspaces/ws/projects/${code}/board`, board(code, tasks)])),
  );
}

describe("matchSuggestion", () => {
  it.each([
    ["the first candidate whose task exists", "XY-7 / QQ-9 / ABC-3", { XY: ["XY-7"], ABC: ["ABC-3"] }, null, "XY-7"],
    ["a later candidate when the first has no task", "XY-7 / QQ-9 / ABC-3", { XY: ["XY-8"], ABC: ["ABC-3"] }, null, "ABC-3"],
    ["keys in any letter case", "fixing abc-3 today", { ABC: ["ABC-3"] }, null, "ABC-3"],
    ["nothing when no candidate has a task", "XY-7 / ABC-3", { XY: [], ABC: [] }, null, null],
    ["nothing for a project the workspace lacks", "QQ-9", { QQ: ["QQ-9"] }, null, null],
    ["nothing for the selected task", "ABC-3", { ABC: ["ABC-3"] }, "ABC-3", null],
    ["the next key past the selected task", "ABC-3 ABC-4", { ABC: ["ABC-3", "ABC-4"] }, "ABC-3", "ABC-4"],
  ])("gives %s", async (_name, title, boards, selected, expected) => {
    serveBoards(boards);
    if (selected) useSelectionStore.setState({ selectedTask: { id: selected } });
    const found = await matchSuggestion({ app: "Safari", title, url: null }, "switch");
    expect(found?.task.id ?? null).toBe(expected);
    if (found) expect(found).toMatchObject({ kind: "switch", project: { id: expected!.split("-")[0] } });
  });

  it.each([
    ["our own app, in any case", { app: "TALLOMER Helper", title: "ABC-3", url: null }, "ws"],
    ["no workspace chosen", { app: "Safari", title: "ABC-3", url: null }, null],
  ])("gives nothing for %s", async (_name, window, workspace) => {
    serveBoards({ ABC: ["ABC-3"] });
    useSelectionStore.setState({ selectedWorkspace: workspace ? { id: workspace } : null });
    expect(await matchSuggestion(window, "start")).toBeNull();
  });

  it("prefers the address over the title", async () => {
    serveBoards({ ABC: ["ABC-3", "ABC-9"] });
    const found = await matchSuggestion({ app: "Safari", title: "ABC-3", url: "https://tracker.test/ABC-9" }, "start");
    expect(found?.task.id).toBe("ABC-9");
  });
});

describe("SuggestionStore", () => {
  const offer = (id: string): Suggestion => ({ kind: "start", project: project("ABC"), task: task(id) });
  type Step = ["offer", string] | ["dismiss"] | ["clear"];
  it.each<[string, Step[], string | null]>([
    ["an offer is shown", [["offer", "ABC-1"]], "ABC-1"],
    ["a newer offer replaces it", [["offer", "ABC-1"], ["offer", "ABC-2"]], "ABC-2"],
    ["Not now hides it", [["offer", "ABC-1"], ["dismiss"]], null],
    ["a task waved away is not offered again", [["offer", "ABC-1"], ["dismiss"], ["offer", "ABC-1"]], null],
    ["another task still is", [["offer", "ABC-1"], ["dismiss"], ["offer", "ABC-2"]], "ABC-2"],
    ["a waved task does not replace the one shown", [["offer", "ABC-1"], ["dismiss"], ["offer", "ABC-2"], ["offer", "ABC-1"]], "ABC-2"],
    ["clearing forgets what was waved away", [["offer", "ABC-1"], ["dismiss"], ["clear"], ["offer", "ABC-1"]], "ABC-1"],
  ])("%s", (_name, steps, shown) => {
    const store = useSuggestionStore.getState();
    for (const [action, id] of steps) {
      if (action === "offer") store.offer(offer(id!));
      else store[action]();
    }
    expect(useSuggestionStore.getState().suggestion?.task.id ?? null).toBe(shown);
  });
});

describe("lookBehind", () => {
  const behind = { app: "Safari", title: "ABC-3 · tracker", url: null };
  type Look = { at: number; reply?: unknown; running?: boolean; accepted?: boolean };
  it.each<[string, Look[], number, string | null]>([
    ["looks once and offers a start", [{ at: 0 }], 1, "ABC-3"],
    ["looks once in five minutes", [{ at: 0 }, { at: PEEK_SPACING_MS - 1 }], 1, "ABC-3"],
    ["looks again after five minutes", [{ at: 0 }, { at: PEEK_SPACING_MS }], 2, "ABC-3"],
    ["retries a failed look at the next focus", [{ at: 0, reply: new Rejection("no access") }, { at: 1000 }], 2, "ABC-3"],
    ["does not look while a timer runs", [{ at: 0, running: true }], 0, null],
    ["does not look before the notice is accepted", [{ at: 0, accepted: false }], 0, null],
    ["offers nothing when no window is behind", [{ at: 0, reply: null }], 1, null],
  ])("%s", async (_name, looks, peeks, offered) => {
    serveBoards({ ABC: ["ABC-3"] });
    for (const look of looks) {
      bridge.reply("peek_window_behind", "reply" in look ? look.reply : behind);
      useTimerStore.setState({ running: look.running ?? false });
      if (look.accepted === false) localStorage.clear();
      await lookBehind(() => 1_000_000 + look.at);
    }
    expect(bridge.calls("peek_window_behind")).toHaveLength(peeks);
    expect(useSuggestionStore.getState().suggestion?.task.id ?? null).toBe(offered);
    if (offered) expect(useSuggestionStore.getState().suggestion?.kind).toBe("start");
  });
});

describe("TaskPickerSheet", () => {
  it("says nothing about projects before a workspace is picked", async () => {
    serveApi(bridge, { "GET /workspaces": { json: { data: [{ id: "ws", name: "Acme Studio", slug: "acme" }] } } });
    queryClient.clear();
    useSelectionStore.setState({ selectedWorkspace: null, selectedProject: null, selectedTask: null });
    render(
      <QueryClientProvider client={queryClient}>
        <TaskPickerSheet onClose={() => undefined} />
      </QueryClientProvider>,
    );
    expect(await screen.findByRole("button", { name: "Acme Studio" })).toBeTruthy();
    expect(screen.getByText("Step 1 of 2 — pick a workspace")).toBeTruthy();
    expect(screen.queryByText("No projects in this workspace")).toBeNull();
  });


  it("lists the chosen project first, then its tasks with their logged time, and closes on a pick", async () => {
    serveApi(bridge, {
      "GET /workspaces": { json: { data: [{ id: "ws", name: "Acme Studio", slug: "acme" }] } },
      "GET /workspaces/ws/projects": {
        json: { data: { items: [{ code: "ABC", name: "Alpha", icon: null, color: "blue" }, { code: "XY", name: "Xylo", icon: null, color: "red" }], total: 2, page: 1, pageSize: 50 } },
      },
      "GET /workspaces/ws/projects/XY/board": board("XY", ["XY-1", "XY-2"]),
      "GET /workspaces/ws/time/task-totals": { json: { data: [{ taskCode: "XY-1", seconds: 3725 }, { taskCode: "XY-2", seconds: 0 }] } },
    });
    queryClient.clear();
    useSelectionStore.setState({ selectedWorkspace: { id: "ws", name: "Acme Studio" }, selectedProject: { id: "XY", name: "Xylo" } as never });
    const closed: number[] = [];
    render(
      <QueryClientProvider client={queryClient}>
        <TaskPickerSheet onClose={() => closed.push(1)} />
      </QueryClientProvider>,
    );
    const sheet = screen.getByTestId("task-picker");
    const rows = await within(sheet).findAllByRole("button", { name: /Alpha|Xylo/ });
    expect(rows.map((r) => r.textContent?.match(/Alpha|Xylo/)?.[0])).toEqual(["Xylo", "Alpha"]);
    await userEvent.click(rows[0]);
    expect(await screen.findByText("1h 02m logged")).toBeTruthy();
    expect(screen.getByText("No time logged yet")).toBeTruthy();
    await userEvent.click(screen.getByText("Task XY-2"));
    expect(useSelectionStore.getState().selectedTask?.id).toBe("XY-2");
    expect(closed).toEqual([1]);
    await act(async () => undefined);
  });
});
