// Every service endpoint the interface uses, one operation each.
import { serviceRequest } from "./client";
import { projectColor } from "./colors";
import { cutText } from "@/lib/text";
import { segment, withQuery, workspacePath } from "./paths";
import { sectionOfReply, type Section, type SectionRef } from "./sections";
import { signedInUserId } from "./serviceUser";

interface Envelope<T> {
  data?: T;
}

async function data<T>(path: string, options?: { method?: string; body?: unknown }): Promise<T | undefined> {
  const reply = await serviceRequest<Envelope<T>>(path, options);
  return reply?.data;
}

export interface Workspace {
  id: string;
  name: string;
}
export interface Project {
  id: string;
  name: string;
  icon: string | null;
  color: string;
}
export interface Task {
  id: string;
  code: string;
  title: string;
  icon: string | null;
  totalTimeSpent?: number;
  totalsAt?: number;
}
export interface ProjectTimer {
  id: string;
  taskId: string;
  section: SectionRef | null;
  elapsedSeconds: number;
}

export const MAX_PROJECT_PAGES = 20;

export async function fetchWorkspaces(): Promise<Workspace[]> {
  return (await data<Workspace[]>("/workspaces")) ?? [];
}

interface ProjectPage {
  items?: { code: string; name: string; icon?: string | null; color?: string }[];
  total?: number;
}

export async function fetchProjects(ws: string): Promise<Project[]> {
  const collected: NonNullable<ProjectPage["items"]> = [];
  const memberId = signedInUserId();
  for (let page = 1; page <= MAX_PROJECT_PAGES; page++) {
    const reply = await data<ProjectPage>(
      withQuery(workspacePath(ws, "/projects"), { status: "active", page, memberId }),
    );
    const items = reply?.items ?? [];
    collected.push(...items);
    if (items.length === 0 || collected.length >= (reply?.total ?? 0)) break;
  }
  return collected.map((p) => ({ id: p.code, name: p.name, icon: p.icon ?? null, color: projectColor(p.color) }));
}

interface Board {
  columns?: { isDone: boolean; tasks?: { code: string; title: string; icon?: string | null }[] }[];
}
interface TaskTotal {
  taskCode: string;
  seconds: number;
  runningSeconds?: number;
}

export async function fetchTasks(ws: string, project: string, now: () => number = Date.now): Promise<Task[]> {
  const board = await data<Board>(
    withQuery(workspacePath(ws, `/projects/${segment(project)}/board`), { assigneeId: signedInUserId() }),
  );
  let mark: number | undefined = now();
  let totals: Map<string, number> | undefined;
  try {
    const list = (await data<TaskTotal[]>(withQuery(workspacePath(ws, "/time/task-totals"), { projectCode: project }))) ?? [];
    const allRunning = list.length > 0 && list.every((t) => typeof t.runningSeconds === "number");
    totals = new Map(
      list.map((t) => [t.taskCode, allRunning ? Math.max(0, t.seconds - (t.runningSeconds as number)) : t.seconds]),
    );
    if (allRunning) mark = 0;
  } catch {
    totals = undefined;
    mark = undefined;
  }
  const tasks: Task[] = [];
  for (const column of board?.columns ?? []) {
    if (column.isDone) continue;
    for (const t of column.tasks ?? []) {
      const task: Task = { id: t.code, code: t.code, title: t.title, icon: t.icon ?? null };
      if (totals) {
        task.totalTimeSpent = totals.get(t.code) ?? 0;
        task.totalsAt = mark;
      }
      tasks.push(task);
    }
  }
  return tasks;
}

export async function fetchSections(ws: string, project: string, task: string): Promise<{ sections: Section[] }> {
  const reply = await data<{ sections?: Section[] }>(
    workspacePath(ws, `/projects/${segment(project)}/tasks/${segment(task)}/sections`),
  );
  return { ...reply, sections: reply?.sections ?? [] };
}

interface CurrentTimer {
  id: string;
  projectCode: string;
  taskCode: string;
  startedAt: string;
  sectionId?: string | null;
  sectionName?: string | null;
}

export function fetchCurrentTimer(ws: string): Promise<CurrentTimer | null | undefined> {
  return data<CurrentTimer | null>(workspacePath(ws, "/time/timer/current"));
}

export async function fetchProjectTimer(ws: string, project: string, now: () => number = Date.now): Promise<ProjectTimer | null> {
  const timer = await fetchCurrentTimer(ws);
  if (!timer || timer.projectCode !== project) return null;
  const started = Date.parse(timer.startedAt);
  const elapsedSeconds = Number.isNaN(started) ? 0 : Math.max(0, Math.floor((now() - started) / 1000));
  return { id: timer.id, taskId: timer.taskCode, section: sectionOfReply(timer), elapsedSeconds };
}

export async function startServerTimer(
  ws: string,
  project: string,
  { taskId, sectionId }: { taskId: string; sectionId?: string | null },
): Promise<{ id: string; section: SectionRef | null }> {
  const body: Record<string, unknown> = { projectCode: project, taskCode: taskId };
  if (sectionId) body.sectionId = sectionId;
  body.source = "desktop";
  const reply = await data<{ id: string; sectionId?: string | null; sectionName?: string | null }>(
    workspacePath(ws, "/time/timer/start"),
    { method: "POST", body },
  );
  return { id: reply?.id ?? "", section: sectionOfReply(reply) };
}

export const MAX_NOTE_LENGTH = 2000;

export function stopBody(notes?: string | null): { notes?: string } {
  const trimmed = (notes ?? "").trim();
  return trimmed ? { notes: cutText(trimmed, MAX_NOTE_LENGTH) } : {};
}

export async function stopServerTimer(ws: string, _project: string | null, notes?: string | null): Promise<void> {
  await serviceRequest(workspacePath(ws, "/time/timer/stop"), { method: "POST", body: stopBody(notes) });
}

export async function keepIdleTime(
  ws: string,
  session: string,
  seconds: number,
  note: string,
): Promise<{ keptSeconds: number; endedAt: string } | undefined> {
  return data(workspacePath(ws, `/time/sessions/${segment(session)}/keep-idle`), {
    method: "POST",
    body: { seconds, note },
  });
}

export function fetchAvailability(ws: string): Promise<unknown> {
  return data(workspacePath(ws, "/availability/now"));
}

export type Mood = "stressed" | "low" | "okay" | "good" | "great";

export async function saveMood(ws: string, mood: Mood, note: string, date: string): Promise<void> {
  const body: Record<string, unknown> = { mood };
  if (note) body.note = note;
  body.date = date;
  await serviceRequest(workspacePath(ws, "/time/mood"), { method: "PUT", body });
}

export async function fetchDaySummary(ws: string, from: string, to: string): Promise<{ day: string; seconds: number }[]> {
  const reply = await data<{ days?: { day: string; seconds: number }[] }>(
    withQuery(workspacePath(ws, "/time/summary"), { from, to }),
  );
  return reply?.days ?? [];
}

export async function fetchSocketTicket(ws: string): Promise<string | undefined> {
  const reply = await data<{ ticket?: string }>(workspacePath(ws, "/time/ws-ticket"), { method: "POST", body: {} });
  return reply?.ticket;
}
