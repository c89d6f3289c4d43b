import type { ReactNode } from "react";
import { create } from "zustand";
import type { SectionRef } from "@/api/sections";
import { elapsedAt } from "./timerScreenRules";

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

// While the page does not tick (hidden, the host keeps the title), a reader still
// gets the running second from the anchor; subscribers hear of it when ticking resumes.
let untickedClock: (() => number) | null = null;
let derived: { from: TimerState; state: TimerState } | null = null;
const storedState = useTimerStore.getState;
useTimerStore.getState = () => {
  const s = storedState();
  if (!untickedClock || !s.running || s.anchorMs === null) return s;
  const elapsed = elapsedAt(s.elapsedBase, s.anchorMs, untickedClock());
  if (elapsed === s.elapsed) return s;
  if (derived?.from !== s || derived.state.elapsed !== elapsed) derived = { from: s, state: { ...s, elapsed } };
  return derived.state;
};

/** Reads `elapsed` from the anchor with `now` while the ticker is stopped; null when it ticks again. */
export function readElapsedUnticked(now: (() => number) | null): void {
  untickedClock = now;
  derived = null;
}

export function TimerProvider({ children }: { children: ReactNode }) {
  return children;
}
