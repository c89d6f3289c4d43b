import { useState } from "react";
import { Check, ChevronLeft, ChevronRight, LoaderCircle } from "lucide-react";
import type { Project } from "@/api/endpoints";
import { CloseButton, Sheet } from "@/components/ui/modal";
import { formatHoursMinutes } from "@/lib/duration";
import { useSelection } from "@/features/selection/selectionStore";
import { ProjectIcon, TaskIcon } from "./icons";

function nameOf(value: { id: string } | null): string | undefined {
  const name = (value as Record<string, unknown> | null)?.name;
  return typeof name === "string" ? name : undefined;
}

function Spinner() {
  return (
    <div className="flex justify-center py-8 text-[var(--text-muted)]" role="status" aria-label="Loading">
      <LoaderCircle className="animate-spin" size={20} />
    </div>
  );
}

function Empty({ children }: { children: string }) {
  return <p className="py-8 text-center text-[12.5px] text-[var(--text-muted)]">{children}</p>;
}

/** Two steps: workspace and project, then the task. Every tap is written to the selection at once. */
export function TaskPickerSheet({ onClose }: { onClose: () => void }) {
  const selection = useSelection();
  const [step, setStep] = useState<"project" | "task">("project");
  const { workspaces, projects, tasks, selectedWorkspace, selectedProject, selectedTask, loading, fetching } = selection;
  const workspaceName = nameOf(selectedWorkspace);
  const projectName = nameOf(selectedProject);
  const busy = loading || fetching;
  const ordered: Project[] = selectedProject
    ? [...projects.filter((p) => p.id === selectedProject.id), ...projects.filter((p) => p.id !== selectedProject.id)]
    : projects;
  const color = (selectedProject as Partial<Project> | null)?.color ?? null;

  return (
    <Sheet onClose={onClose}>
      <div className="hlv2 hl-picker" data-testid="task-picker">
        <div className="flex items-start gap-2 px-4 pt-4">
          {step === "task" && (
            <button type="button" className="hl-close" title="Back to projects" onClick={() => setStep("project")}>
              <ChevronLeft size={14} />
              <span className="sr-only">Back to projects</span>
            </button>
          )}
          <div className="min-w-0 flex-1">
            <h2 className="text-[15px] font-bold">
              {step === "project" ? "Choose a project" : (projectName ?? "Choose a task")}
            </h2>
            <p className="text-[11px] text-[var(--text-muted)]">
              {step === "project"
                ? `Step 1 of 2 — ${workspaceName ?? "pick a workspace"}`
                : "Step 2 of 2 — pick the task to track"}
            </p>
          </div>
          <CloseButton onClose={onClose} />
        </div>
        <div className="mt-3 flex gap-1 px-4" aria-hidden="true">
          <span className="h-[3px] flex-1" style={{ background: "var(--primary-600)" }} />
          <span className="h-[3px] flex-1" style={{ background: step === "task" ? "var(--primary-600)" : "var(--border)" }} />
        </div>
        <div className="max-h-[320px] overflow-y-auto px-4 pt-3 pb-4">
          {step === "project" ? (
            <>
              <div className="hl-kicker mb-1.5">Workspace</div>
              <div className="mb-3 flex flex-wrap gap-1.5">
                {workspaces.map((w) => {
                  const chosen = w.id === selectedWorkspace?.id;
                  return (
                    <button
                      key={w.id}
                      type="button"
                      className="hl-chip"
                      data-chosen={chosen || undefined}
                      aria-pressed={chosen}
                      onClick={() => selection.selectWorkspace(w)}
                    >
                      {chosen && <Check size={12} />}
                      {w.name}
                    </button>
                  );
                })}
              </div>
              {ordered.length === 0 ? (
                busy ? <Spinner /> : selectedWorkspace && <Empty>No projects in this workspace</Empty>
              ) : (
                <ul className="flex flex-col gap-1.5">
                  {ordered.map((p) => {
                    const chosen = p.id === selectedProject?.id;
                    return (
                      <li key={p.id}>
                        <button
                          type="button"
                          className="hl-pick-row"
                          data-chosen={chosen || undefined}
                          onClick={() => {
                            selection.selectProject(p);
                            setStep("task");
                          }}
                        >
                          <ProjectIcon icon={p.icon} color={p.color} />
                          <span className="min-w-0 flex-1 text-left">
                            <span className="block truncate text-[13px] font-bold">{p.name}</span>
                            <span className="block truncate text-[10.5px] text-[var(--text-muted)]">{workspaceName}</span>
                          </span>
                          {chosen && <span className="hl-badge">Current</span>}
                          <ChevronRight size={14} className="text-[var(--text-muted)]" />
                        </button>
                      </li>
                    );
                  })}
                </ul>
              )}
            </>
          ) : tasks.length === 0 ? (
            busy ? <Spinner /> : <Empty>No open tasks in this project</Empty>
          ) : (
            <ul className="flex flex-col gap-1.5">
              {tasks.map((t) => {
                const chosen = t.id === selectedTask?.id;
                const total = t.totalTimeSpent ?? 0;
                return (
                  <li key={t.id}>
                    <button
                      type="button"
                      className="hl-pick-row"
                      data-chosen={chosen || undefined}
                      onClick={() => {
                        selection.selectTask(t);
                        onClose();
                      }}
                    >
                      <TaskIcon icon={t.icon} projectColor={color} size={32} radius={10} />
                      <span className="min-w-0 flex-1 text-left">
                        <span className="block truncate text-[13px] font-semibold">{t.title}</span>
                        <span className="block text-[10.5px] text-[var(--text-muted)]">
                          {total > 0 ? `${formatHoursMinutes(total)} logged` : "No time logged yet"}
                        </span>
                      </span>
                      {chosen && <Check size={14} className="text-[var(--hl-acc)]" />}
                    </button>
                  </li>
                );
              })}
            </ul>
          )}
        </div>
      </div>
    </Sheet>
  );
}
