import type { SectionRef } from "@/api/sections";
import { timerLabel } from "@/api/sections";
import {
  useSelectionStore,
  type SelectedProject,
  type SelectedTask,
  type SelectedWorkspace,
} from "@/features/selection/selectionStore";
import { useTimerStore } from "@/features/timer/timerStore";

export const BACK_FROM_IDLE_EVENT = "hourloom:back-from-idle";
/** The most away time that can be counted as work. */
export const MAX_KEEP_SEC = 7200;
const KEEP_STEP_SEC = 900;
const MIN_KEEP_SEC = 60;
export const NOTE_MIN = 3;
export const NOTE_MAX = 200;

export interface BackFromIdle {
  workspaceId: string;
  sessionId: string;
  awaySeconds: number;
}

/** What was selected when the native side stopped a timer for idleness. */
export interface IdleStopContext {
  sessionId: string | null;
  workspace: SelectedWorkspace;
  project: SelectedProject;
  task: SelectedTask;
  section: SectionRef | null;
}

let lastIdleStop: IdleStopContext | null = null;

/** Keep the idle-stopped session with the selection it ran under, for the return dialog. */
export function rememberIdleStop(sessionId: string | null): void {
  const { selectedWorkspace, selectedProject, selectedTask } = useSelectionStore.getState();
  lastIdleStop =
    selectedWorkspace && selectedProject && selectedTask
      ? {
          sessionId,
          workspace: selectedWorkspace,
          project: selectedProject,
          task: selectedTask,
          section: useTimerStore.getState().section,
        }
      : null;
}

export function rememberedIdleStop(): IdleStopContext | null {
  return lastIdleStop;
}

export function forgetIdleStopForTests(): void {
  lastIdleStop = null;
}

/** The event as the dialog shows it: the stopped task is filled in only when the event is about the remembered stop. */
export interface ShownReturn extends BackFromIdle {
  workspace: SelectedWorkspace | null;
  project: SelectedProject | null;
  task: SelectedTask | null;
  section: SectionRef | null;
  matched: boolean;
}

export function readBackFromIdle(payload: unknown): BackFromIdle | null {
  if (!payload || typeof payload !== "object") return null;
  const p = payload as Record<string, unknown>;
  if (typeof p.workspaceId !== "string") return null;
  const away = Number(p.awaySeconds);
  return {
    workspaceId: p.workspaceId,
    sessionId: typeof p.sessionId === "string" ? p.sessionId : "",
    awaySeconds: Number.isFinite(away) ? Math.max(0, away) : 0,
  };
}

/** What the return dialog shows for an event, given the remembered stop and whether today's mood is in. */
export function shownReturn(event: BackFromIdle, context: IdleStopContext | null, moodRecorded: boolean): ShownReturn {
  const matched =
    context !== null &&
    context.workspace.id === event.workspaceId &&
    (context.sessionId === null || context.sessionId === event.sessionId) &&
    moodRecorded;
  return {
    ...event,
    workspace: matched ? context.workspace : null,
    project: matched ? context.project : null,
    task: matched ? context.task : null,
    section: matched ? context.section : null,
    matched,
  };
}

/** The amounts of away time the user may count as work, in quarter hours up to the whole (capped) stretch. */
export function keepChoices(awaySeconds: number): number[] {
  const t = Math.min(Math.floor(Number.isFinite(awaySeconds) ? awaySeconds : 0), MAX_KEEP_SEC);
  if (t < MIN_KEEP_SEC) return [];
  const choices: number[] = [];
  for (let s = KEEP_STEP_SEC; s <= t; s += KEEP_STEP_SEC) choices.push(s);
  if (choices.at(-1) !== t) choices.push(t);
  return choices;
}

/** The trimmed note when it is long enough and not too long, else null. */
export function validNote(text: string): string | null {
  const trimmed = text.trim();
  return trimmed.length >= NOTE_MIN && trimmed.length <= NOTE_MAX ? trimmed : null;
}

export function carryOnLabel(taskId: string, section: SectionRef | null): string {
  return `Carry on with ${timerLabel(taskId, section)}`;
}
