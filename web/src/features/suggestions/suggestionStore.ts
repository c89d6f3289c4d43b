import { create } from "zustand";
import type { Project, Task } from "@/api/endpoints";

export interface Suggestion {
  kind: "switch" | "start";
  project: Project;
  task: Task;
}

export interface SuggestionState {
  suggestion: Suggestion | null;
  waved: string[];
  offer(suggestion: Suggestion): void;
  dismiss(): void;
  clear(): void;
}

export const useSuggestionStore = create<SuggestionState>()((set, get) => ({
  suggestion: null,
  waved: [],
  offer(suggestion) {
    if (get().waved.includes(suggestion.task.id)) return;
    set({ suggestion });
  },
  dismiss() {
    const current = get().suggestion;
    set({ suggestion: null, waved: current ? [...get().waved, current.task.id] : get().waved });
  },
  clear() {
    set({ suggestion: null, waved: [] });
  },
}));
