import { QueryClientProvider } from "@tanstack/react-query";
import { renderHook, waitFor } from "@testing-library/react";
import type { ReactNode } from "react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { createQueryClient } from "@/api/queryClient";
import { installFakeBridge, type FakeBridge } from "@/testing/fakeBridge";
import {
  emitSelectionChanges,
  readStoredSelection,
  SELECTION_EVENT,
  SELECTION_KEY,
  useSelection,
  useSelectionStore,
} from "./selectionStore";

let bridge: FakeBridge;
const stored = () => localStorage.getItem(SELECTION_KEY);
const flush = () => new Promise((r) => setTimeout(r, 0));

beforeEach(() => {
  bridge = installFakeBridge();
  useSelectionStore.setState({ selectedWorkspace: null, selectedProject: null, selectedTask: null });
  vi.spyOn(console, "log").mockImplementation(() => undefined);
});

describe("remembered selection", () => {
  it.each([
    ['{"workspaceId":"w","projectId":"P"}', { selectedWorkspace: { id: "w" }, selectedProject: { id: "P" }, selectedTask: null }],
    ['{"taskId":"T"}', { selectedWorkspace: null, selectedProject: null, selectedTask: { id: "T" } }],
    ["{broken", { selectedWorkspace: null, selectedProject: null, selectedTask: null }],
    ['["w"]', { selectedWorkspace: null, selectedProject: null, selectedTask: null }],
    ['{"workspaceId":7}', { selectedWorkspace: null, selectedProject: null, selectedTask: null }],
  ])("%s restores %j", (text, expected) => {
    localStorage.setItem(SELECTION_KEY, text);
    expect(readStoredSelection()).toEqual(expected);
  });

  it("each select action writes the identifiers it leaves, in order", () => {
    const s = () => useSelectionStore.getState();
    s().selectProject({ id: "P0" });
    expect(stored()).toBe('{"projectId":"P0"}');
    s().selectWorkspace({ id: "w", name: "Acme" });
    expect(stored()).toBe('{"workspaceId":"w"}');
    expect(s().selectedProject).toBeNull();
    s().selectProject({ id: "P", name: "Pilot", icon: null, color: "#000" });
    s().selectTask({ id: "T-1", title: "One" });
    expect(stored()).toBe('{"workspaceId":"w","projectId":"P","taskId":"T-1"}');
    s().selectWorkspace({ id: "w" });
    expect(s()).toMatchObject({ selectedProject: null, selectedTask: null });
  });
});

describe("emitSelectionChanges", () => {
  it("announces workspace and project changes, not task changes or an empty pair", async () => {
    const stop = emitSelectionChanges();
    const s = () => useSelectionStore.getState();
    s().selectWorkspace({ id: "w" });
    s().selectProject({ id: "P" });
    s().selectTask({ id: "T" });
    s().selectProject({ id: "P" });
    s().selectProject({ id: "Q" });
    useSelectionStore.setState({ selectedWorkspace: null, selectedProject: null, selectedTask: null });
    stop();
    await flush();
    expect(bridge.calls("plugin:event|emit").map((c) => c.args)).toEqual([
      { event: SELECTION_EVENT, payload: { workspaceId: "w", projectId: null } },
      { event: SELECTION_EVENT, payload: { workspaceId: "w", projectId: "P" } },
      { event: SELECTION_EVENT, payload: { workspaceId: "w", projectId: "Q" } },
    ]);
  });
});

describe("useSelection", () => {
  it("completes remembered identifiers from the lists, but never a richer object", async () => {
    useSelectionStore.setState({ selectedWorkspace: { id: "w" }, selectedProject: { id: "P" }, selectedTask: { id: "T-2", title: "Taken over" } });
    bridge.reply("api_request", ({ path }: { path: string }) => {
      if (path === "/workspaces") return { status: 200, body: JSON.stringify({ data: [{ id: "w", name: "Acme" }] }) };
      if (path.startsWith("/workspaces/w/projects?"))
        return { status: 200, body: JSON.stringify({ data: { items: [{ code: "P", name: "Pilot", color: "#123456" }], total: 1 } }) };
      if (path.includes("/board"))
        return { status: 200, body: JSON.stringify({ data: { columns: [{ isDone: false, tasks: [{ code: "T-2", title: "Real" }] }] } }) };
      return { status: 200, body: JSON.stringify({ data: [] }) };
    });
    const client = createQueryClient();
    const wrapper = ({ children }: { children: ReactNode }) => <QueryClientProvider client={client}>{children}</QueryClientProvider>;
    const { result } = renderHook(() => useSelection(), { wrapper });
    await waitFor(() => expect(result.current.loading).toBe(false));
    await waitFor(() => expect(result.current.selectedProject).toMatchObject({ id: "P", name: "Pilot" }));
    expect(result.current.selectedWorkspace).toEqual({ id: "w", name: "Acme" });
    expect(result.current.selectedTask).toEqual({ id: "T-2", title: "Taken over" });
    expect(result.current.tasks.map((t) => t.id)).toEqual(["T-2"]);
    expect(stored()).toBeNull();
  });
});
