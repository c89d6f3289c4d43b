// Page-wide update checks: one schedule per page, one handle per offered
// version, shared by every mounted useUpdater.
import { loadEnvironment } from "@/api/environment";
import { checkForUpdate as askUpdater, type Update } from "@/native/services";
import { currentWindow } from "@/native/window";

export type UpdateHandle = Update;

export const UPDATE_TICK_MS = 600_000;
export const UPDATE_MAX_AGE_MS = 14_400_000;

type Subscriber = (update: UpdateHandle | null) => void;

let knownUpdate: UpdateHandle | null = null;
let lastCheckedAt: number | null = null;
let checkInFlight: Promise<void> | null = null;
let scheduler: { timer: ReturnType<typeof setInterval>; stopFocus: (() => void) | null } | null = null;
const subscribers = new Set<Subscriber>();

/** The updater's offer, or null; null without asking when updates are off for this build. */
export async function checkForUpdate(): Promise<UpdateHandle | null> {
  const environment = await loadEnvironment();
  if (!environment.updates) return null;
  return askUpdater();
}

/** True when no check has succeeded yet, the clock went back, or the last success is too old. */
export function isCheckDue(lastSuccess: number | null, now: number): boolean {
  if (lastSuccess === null) return true;
  const age = now - lastSuccess;
  return age < 0 || age >= UPDATE_MAX_AGE_MS;
}

/** Offers `update` to every subscriber; a second handle for a known version is released. */
export function offerUpdate(update: UpdateHandle): void {
  if (knownUpdate && knownUpdate.version === update.version) {
    update.close().catch(() => undefined);
    return;
  }
  knownUpdate = update;
  for (const subscriber of [...subscribers]) subscriber(update);
}

export function runScheduledCheck(): Promise<void> {
  if (checkInFlight) return checkInFlight;
  if (!isCheckDue(lastCheckedAt, Date.now())) return Promise.resolve();
  const run = checkForUpdate()
    .then((update) => {
      lastCheckedAt = Date.now();
      if (update) offerUpdate(update);
    })
    .catch(() => {
      // silent: the next tick or focus tries again
    })
    .finally(() => {
      checkInFlight = null;
    });
  checkInFlight = run;
  return run;
}

/** Starts the schedule once per page: every tick, every focus of this window, and now. */
export function startUpdateChecks(): void {
  if (scheduler) return;
  const started = { timer: setInterval(() => void runScheduledCheck(), UPDATE_TICK_MS), stopFocus: null as (() => void) | null };
  scheduler = started;
  currentWindow
    .onFocusChanged((focused) => {
      if (focused) void runScheduledCheck();
    })
    .then((stop) => {
      started.stopFocus = stop;
    })
    .catch((error: unknown) => console.warn("[update] could not follow window focus:", error));
  void runScheduledCheck();
}

/** A manual check's success counts for the schedule too. */
export function markChecked(at: number): void {
  lastCheckedAt = at;
}

export function currentUpdate(): UpdateHandle | null {
  return knownUpdate;
}

export function subscribeUpdates(subscriber: Subscriber): () => void {
  subscribers.add(subscriber);
  return () => void subscribers.delete(subscriber);
}

export function resetUpdateChecksForTests(): void {
  if (scheduler) {
    clearInterval(scheduler.timer);
    scheduler.stopFocus?.();
  }
  scheduler = null;
  knownUpdate = null;
  lastCheckedAt = null;
  checkInFlight = null;
  subscribers.clear();
}
