/** Longest wait for the first screen's paint: a hidden page draws none, and must not hold its start for it. */
export const PAINT_WAIT_LIMIT_MS = 250;

// The task after the next frame: whatever was laid out for that frame has been painted.
function afterFrame(): Promise<void> {
  return new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
}

/**
 * Resolves once the page has had its chance to paint what is committed now, or
 * after `limitMs`. The engine holds a screen's first paint while fonts its text
 * asked for are loading, so the wait covers them and the frame after.
 */
export function afterNextPaint(limitMs = PAINT_WAIT_LIMIT_MS): Promise<void> {
  return new Promise((resolve) => {
    let waiting = true;
    const done = () => {
      waiting = false;
      clearTimeout(limit);
      resolve();
    };
    const limit = setTimeout(done, limitMs);
    // A wait that has given up asks for no further frame: a hidden page would only be woken for it.
    void afterFrame()
      .then(() => document.fonts?.ready)
      .then(() => (waiting ? afterFrame().then(done) : undefined));
  });
}
