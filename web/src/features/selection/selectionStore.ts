import { create } from "zustand";
import { useEffect, type ReactNode } from "react";
import type { Project, Task, Workspace } from "@/api/endpoints";
import { useProjects, useTasks, useWorkspaces } from "@/api/queries";
import { emit } from "@/native/events";

export const SELECTION_KEY = "hourlooms_selection";
export const SELECTION_EVENT = "hourloom:selection-changed";

// A restored or taken-over choice knows only its identifier (and a task taken
// over also its title) until the lists arrive.
export type SelectedWorkspace = Workspace | { id: string };
export type SelectedProject = Project | { id: string };
export type SelectedTask = Task | { id: string; title?: string };

export interface SelectionFields {
  selectedWorkspace: SelectedWorkspace | null;
  selectedProject: SelectedProject | null;
  selectedTask: SelectedTask | null;
}

export interface SelectionState extends SelectionFields {
  selectWorkspace(workspace: SelectedWorkspace): void;
  selectProject(project: SelectedProject): void;
  selectTask(task: SelectedTask): void;
}

function storedId(value: unknown): { id: string } | null {
  return typeof value === "string" && value !== "" ? { id: value } : null;
}

/** The remembered selection as identifier-only objects; anything unreadable counts as nothing selected. */
export function readStoredSelection(): SelectionFields {
  let parsed: unknown = {};
  try {
    parsed = JSON.parse(localStorage.getItem(SELECTION_KEY) ?? "{}");
  } catch {
    parsed = {};
  }
  const record = parsed && typeof parsed === "object" && !Array.isArray(parsed) ? (parsed as Record<string, unknown>) : {};
  return {
    selectedWorkspace: storedId(record.workspaceId),
    selectedProject: storedId(record.projectId),
    selectedTask: storedId(record.taskId),
  };
}

function remember(workspaceId?: string, projectId?: string, taskId?: string): void {
  const value: Record<string, string> = {};
  if (workspaceId) value.workspaceId = workspaceId;
  if (projectId) value.projectId = projectId;
  if (taskId) value.taskId = taskId;
  try {
    localStorage.setItem(SELECTION_KEY, JSON.stringify(value));
  } catch {
    // Kept for this page only.
  }
}

export const useSelectionStore = create<SelectionState>()((set, get) => ({
  ...readStoredSelection(),
  selectWorkspace(workspace) {
    set({ selectedWorkspace: workspace, selectedProject: null, selectedTask: null });
    remember(workspace.id);
  },
  selectProject(project) {
    set({ selectedProject: project, selectedTask: null });
    remember(get().selectedWorkspace?.id, project.id);
  },
  selectTask(task) {
    set({ selectedTask: task });
    const { selectedWorkspace, selectedProject } = get();
    remember(selectedWorkspace?.id, selectedProject?.id, task.id);
  },
}));

/** Identifiers of the current selection, each null when nothing is chosen. */
export function selectedIds(state: SelectionFields = useSelectionStore.getState()) {
  return {
    workspaceId: state.selectedWorkspace?.id ?? null,
    projectId: state.selectedProject?.id ?? null,
    taskId: state.selectedTask?.id ?? null,
  };
}

function idOnly(value: { id: string } | null): value is { id: string } {
  return value !== null && Object.keys(value).length === 1;
}

/**
 * Swap an identifier-only choice for the list's full object once the list has
 * it. Anything richer (a task taken over with its title) is left alone.
 */
function useCompletion<K extends keyof SelectionFields>(key: K, list: readonly { id: string }[] | undefined) {
  const selected = useSelectionStore((s) => s[key]);
  useEffect(() => {
    if (!list || !idOnly(selected)) return;
    const found = list.find((item) => item.id === selected.id);
    if (found) useSelectionStore.setState({ [key]: found } as Partial<SelectionFields>);
  }, [key, list, selected]);
}

/** The selection joined with its three service lists. */
export function useSelection() {
  const state = useSelectionStore();
  const { workspaceId, projectId } = selectedIds(state);
  const workspaces = useWorkspaces();
  const projects = useProjects(workspaceId);
  const tasks = useTasks(workspaceId, projectId);
  useCompletion("selectedWorkspace", workspaces.data);
  useCompletion("selectedProject", projects.data);
  useCompletion("selectedTask", tasks.data);
  return {
    workspaces: workspaces.data ?? [],
    projects: projects.data ?? [],
    tasks: tasks.data ?? [],
    selectedWorkspace: state.selectedWorkspace,
    selectedProject: state.selectedProject,
    selectedTask: state.selectedTask,
    loading: workspaces.isLoading || projects.isLoading || tasks.isLoading,
    fetching: workspaces.isFetching || projects.isFetching || tasks.isFetching,
    selectWorkspace: state.selectWorkspace,
    selectProject: state.selectProject,
    selectTask: state.selectTask,
  };
}

/** Tell every window which workspace and project are selected, whenever either changes. */
export function emitSelectionChanges(): () => void {
  let last: [string | null, string | null] = [null, null];
  const announce = (state: SelectionFields) => {
    const { workspaceId, projectId } = selectedIds(state);
    if (workspaceId === last[0] && projectId === last[1]) return;
    last = [workspaceId, projectId];
    if (workspaceId === null && projectId === null) return;
    emit(SELECTION_EVENT, { workspaceId, projectId }).catch(() => undefined);
  };
  announce(useSelectionStore.getState());
  return useSelectionStore.subscribe(announce);
}

export function SelectionProvider({ children }: { children: ReactNode }) {
  return children;
}
