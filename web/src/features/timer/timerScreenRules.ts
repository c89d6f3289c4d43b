// What the timer works out: the running second, and the screen's figures on every render.

/** Whole seconds on a running timer at `now`: its base, counted on from its anchor. */
export function elapsedAt(elapsedBase: number, anchorMs: number, now: number): number {
  return elapsedBase + Math.floor((now - anchorMs) / 1000);
}

export function greeting(hour: number): string {
  if (hour < 12) return "Good morning";
  if (hour < 17) return "Good afternoon";
  return "Good evening";
}

function words(name: string | null | undefined): string[] {
  return (name ?? "").trim().split(/\s+/).filter(Boolean);
}

export function firstName(name: string | null | undefined): string {
  return words(name)[0] ?? "there";
}

export function initials(name: string | null | undefined): string {
  const w = words(name);
  if (w.length === 0) return "?";
  return `${w[0][0]}${w[1]?.[0] ?? ""}`.toUpperCase();
}

export interface SeenTotal {
  total: number;
  at: number;
}

/**
 * Time on the task: the last total the service gave plus the part of the
 * running session that total did not yet hold.
 */
export function totalOnTask(
  seen: SeenTotal | undefined,
  timer: { running: boolean; anchorMs: number | null; elapsedBase: number; elapsed: number },
): number {
  const { total, at } = seen ?? { total: 0, at: 0 };
  if (!timer.running || timer.anchorMs === null) return total;
  const counted = Math.max(0, elapsedAt(timer.elapsedBase, timer.anchorMs, at));
  return total + Math.max(0, timer.elapsed - counted);
}

export function selectionPath(workspaceName: string | undefined, projectName: string | undefined, hasWorkspace: boolean): string {
  if (!hasWorkspace) return "Pick a workspace to begin";
  return projectName !== undefined ? `${workspaceName ?? ""} › ${projectName}` : (workspaceName ?? "");
}
