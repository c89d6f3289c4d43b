import { useQuery } from "@tanstack/react-query";
import { fetchProjects, fetchTasks, fetchWorkspaces } from "./endpoints";

export const queryKeys = {
  workspaces: () => ["workspaces"] as const,
  projects: (ws: string | null | undefined) => ["projects", ws ?? ""] as const,
  tasks: (ws: string | null | undefined, project: string | null | undefined) =>
    ["tasks", ws ?? "", project ?? ""] as const,
};

export function useWorkspaces() {
  return useQuery({ queryKey: queryKeys.workspaces(), queryFn: fetchWorkspaces });
}

export function useProjects(ws: string | null | undefined) {
  return useQuery({
    queryKey: queryKeys.projects(ws),
    queryFn: () => fetchProjects(ws as string),
    enabled: Boolean(ws),
  });
}

export function useTasks(ws: string | null | undefined, project: string | null | undefined) {
  return useQuery({
    queryKey: queryKeys.tasks(ws, project),
    queryFn: () => fetchTasks(ws as string, project as string),
    enabled: Boolean(ws && project),
  });
}
