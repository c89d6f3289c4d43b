import { selectedIds } from "@/features/selection/selectionStore";

type Selection = ReturnType<typeof selectedIds>;

let lastIdleStop: { sessionId: string; selection: Selection } | null = null;

/** Keep the idle-stopped session with the selection it ran under, for the return dialog. */
export function rememberIdleStop(sessionId: string): void {
  lastIdleStop = { sessionId, selection: selectedIds() };
}

export function rememberedIdleStop() {
  return lastIdleStop;
}

// Mount point of the idle-return dialog; the dialog arrives with the idle work.
export function IdleReturnDialog() {
  return null;
}
