export const RIVE_WASM_URL = "/rive/rive.wasm";

type RiveModule = typeof import("@rive-app/canvas");
let pending: Promise<RiveModule> | null = null;

/** Load the animation runtime once per window, pointed at the renderer we ship. */
export function loadAnimationRuntime(): Promise<RiveModule> {
  if (!pending) {
    const attempt = import("@rive-app/canvas").then((mod) => {
      mod.RuntimeLoader.setWasmUrl(RIVE_WASM_URL);
      return mod;
    });
    pending = attempt;
    attempt.catch(() => {
      if (pending === attempt) pending = null;
    });
  }
  return pending;
}

export function prefersReducedMotion(): boolean {
  return typeof window.matchMedia === "function" && window.matchMedia("(prefers-reduced-motion: reduce)").matches;
}
