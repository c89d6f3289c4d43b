import type { ReactNode } from "react";
import { create } from "zustand";
import type { SectionRef } from "@/api/sections";

export interface TimerState {
  running: boolean;
  sessionId: string | null;
  workspaceId: string | null;
  projectId: string | null;
  elapsed: number;
  elapsedBase: number;
  anchorMs: number | null;
  loading: boolean;
  section: SectionRef | null;
}

export const IDLE_TIMER: Omit<TimerState, "section" | "loading"> = {
  running: false,
  sessionId: null,
  workspaceId: null,
  projectId: null,
  elapsed: 0,
  elapsedBase: 0,
  anchorMs: null,
};

/** Work in flight beside the store: starts and stops under way, and a mark that moves with each. */
export const timerCounters = { epoch: 0, busy: 0, stopsInFlight: 0 };

export const useTimerStore = create<TimerState>()(() => ({ ...IDLE_TIMER, loading: false, section: null }));

export function TimerProvider({ children }: { children: ReactNode }) {
  return children;
}
