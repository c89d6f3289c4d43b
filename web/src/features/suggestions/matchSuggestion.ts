import type { Project, Task } from "@/api/endpoints";
import { fetchTasks } from "@/api/endpoints";
import { queryKeys } from "@/api/queries";
import { queryClient } from "@/api/queryClient";
import { selectedIds } from "@/features/selection/selectionStore";
import type { Suggestion } from "./suggestionStore";
import { candidateTaskKeys, keyPrefix, type SeenWindow } from "./taskKeys";

export const TASK_LIST_FRESH_MS = 60_000;

/** The first task named by the window that exists in its project, as a suggestion of the given kind. */
export async function matchSuggestion(window: SeenWindow, kind: Suggestion["kind"]): Promise<Suggestion | null> {
  const { workspaceId, taskId } = selectedIds();
  if (!workspaceId) return null;
  const projects = queryClient.getQueryData<Project[]>(queryKeys.projects(workspaceId)) ?? [];
  const keys = candidateTaskKeys(window, projects.map((p) => p.id), taskId);
  const projectOf = (key: string) => projects.find((p) => p.id.toUpperCase() === keyPrefix(key));
  const wanted = [...new Set(keys.map(projectOf).filter((p): p is Project => p !== undefined))];
  const lists = new Map<string, Task[]>();
  await Promise.all(
    wanted.map(async (project) => {
      const tasks = await queryClient
        .fetchQuery({
          queryKey: queryKeys.tasks(workspaceId, project.id),
          queryFn: () => fetchTasks(workspaceId, project.id),
          staleTime: TASK_LIST_FRESH_MS,
        })
        .catch(() => [] as Task[]);
      lists.set(project.id, tasks);
    }),
  );
  for (const key of keys) {
    const project = projectOf(key);
    if (!project) continue;
    const task = lists.get(project.id)?.find((t) => t.id.toUpperCase() === key);
    if (task) return { kind, project, task };
  }
  return null;
}
