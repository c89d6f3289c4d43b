/**
 * The page's beat. In software rendering each separate instant at which
 * anything on the page changes costs a whole frame in the web and the UI
 * process, however small the change; changes that fall on one instant share
 * a frame. So the per-second tick falls just after the whole seconds of the
 * page's animation timeline, the stepped pulses step on multiples of
 * `BEAT_STEP_MS` from the timeline's origin, and the clock's hands step on
 * that same grid.
 */

export const SECOND_MS = 1000;

/**
 * The grid every stepped pulse changes on: the tracking dot every 1.2 s, the
 * rail's head every 0.8 s, the separators every second.
 */
export const BEAT_STEP_MS = 200;

/** Ticks are asked for this long after a whole second; their change joins the frame of the steps due at that second. */
export const TICK_LAG_MS = 2;

/** The latest tick at or before `timelineMs`: a whole second of the timeline plus the lag. */
export function tickAtOrBefore(timelineMs: number): number {
  return timelineMs - ((((timelineMs - TICK_LAG_MS) % SECOND_MS) + SECOND_MS) % SECOND_MS);
}

/** Milliseconds from `timelineMs` to the next tick: just after the next whole second, never zero. */
export function untilNextTick(timelineMs: number): number {
  return tickAtOrBefore(timelineMs) + SECOND_MS - timelineMs;
}
