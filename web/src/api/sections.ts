import { ApiError, isApiError } from "./errors";

export interface Section {
  id: string;
  name: string;
  done: boolean;
  position: number;
  running?: boolean;
  points?: number | null;
  mySeconds?: number;
  checklist?: { done: number; total: number };
}

export interface SectionRef {
  id: string;
  name: string;
}

export interface SectionRequest {
  workspaceId: string;
  projectId: string;
  taskId: string;
  sections?: Section[];
}

export function isSectionRequired(error: unknown): boolean {
  return isApiError(error) && error.statusCode === 409 && error.code === "SECTION_REQUIRED";
}

export function isSectionGone(error: unknown): boolean {
  return isApiError(error) && (error.code === "SECTION_DONE" || error.code === "SECTION_NOT_FOUND");
}

export function openSections(list: readonly Section[]): Section[] {
  // Array.prototype.sort is stable, so equal positions keep their order.
  return list.filter((s) => !s.done).sort((a, b) => a.position - b.position);
}

export function firstOpenSectionId(list: readonly Section[]): string | null {
  return openSections(list)[0]?.id ?? null;
}

export function sectionChoice(list: readonly Section[], sectionId: string | null | undefined): "whole" | "show" | "ask" {
  if (list.length === 0) return "whole";
  return openSections(list).some((s) => s.id === sectionId) ? "show" : "ask";
}

export interface SectionBadges {
  points?: string;
  mySeconds?: number;
  checklist?: { done: number; total: number };
}

export function sectionBadges(section: Section): SectionBadges {
  const badges: SectionBadges = {};
  const points = section.points;
  if (typeof points === "number" && points !== 0) badges.points = points === 1 ? `${points} pt` : `${points} pts`;
  if ((section.mySeconds ?? 0) > 0) badges.mySeconds = section.mySeconds;
  if ((section.checklist?.total ?? 0) > 0) badges.checklist = section.checklist;
  return badges;
}

/** Keyboard numbers 1–9 for the rows shown: row n of the first nine gets n when it is not done. */
export function sectionShortcutNumbers(list: readonly Section[]): number[] {
  return list.slice(0, 9).flatMap((s, i) => (s.done ? [] : [i + 1]));
}

export function timerLabel(taskCode: string, section?: SectionRef | null): string {
  return section ? `${taskCode} › ${section.name}` : taskCode;
}

export function sectionOfReply(reply: { sectionId?: string | null; sectionName?: string | null } | null | undefined): SectionRef | null {
  if (!reply?.sectionId) return null;
  return { id: reply.sectionId, name: reply.sectionName || "Section" };
}

// --- The bridge through which a start asks the one mounted section picker.

export type SectionPickerHandler = (request: SectionRequest, resolve: (choice: SectionRef | null) => void) => void;

let pickerHandler: SectionPickerHandler | null = null;
let openRequests = 0;

export function registerSectionPicker(handler: SectionPickerHandler | null): void {
  pickerHandler = handler;
}

export function isSectionPickerOpen(): boolean {
  return openRequests > 0;
}

export async function requestSection(request: SectionRequest): Promise<SectionRef | null> {
  const handler = pickerHandler;
  if (!handler) throw new Error(`${request.taskId} is divided into sections. Open Tallomer to pick one.`);
  openRequests += 1;
  try {
    return await new Promise<SectionRef | null>((resolve) => handler(request, resolve));
  } finally {
    openRequests -= 1;
  }
}

export class StartCancelled extends Error {
  constructor() {
    super("Timer not started.");
    this.name = "StartCancelled";
  }
}

export function isStartCancelled(error: unknown): boolean {
  return error instanceof StartCancelled;
}

/** The toast text for a failed start, or null when nothing should be shown. */
export function startErrorText(error: unknown): string | null {
  if (isStartCancelled(error)) return null;
  if (error instanceof Error) return error.message;
  return "Failed to start timer";
}

export { ApiError };
