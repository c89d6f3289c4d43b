export const RIVE_WASM_URL = "/rive/rive.wasm";

export type RiveModule = typeof import("@rive-app/canvas");
export type RiveInstance = InstanceType<RiveModule["Rive"]>;

/** The part of a state-machine input that the views touch. */
export interface AnimationInput {
  value: number | boolean;
  fire?: () => void;
}

let pending: Promise<RiveModule> | null = null;

/**
 * Load the animation runtime once per window, pointed at the renderer we ship
 * so it never fetches one from elsewhere. A failed load is kept too: every
 * animated view then stays on its still fallback for the rest of the page.
 */
export function loadAnimationRuntime(): Promise<RiveModule> {
  if (!pending) {
    pending = import("@rive-app/canvas").then((loaded) => {
      // The package is CommonJS; depending on the bundler its API sits on the module or on its default export.
      const mod = ("RuntimeLoader" in loaded ? loaded : (loaded as { default: RiveModule }).default) as RiveModule;
      mod.RuntimeLoader.setWasmUrl(RIVE_WASM_URL);
      // The runtime would otherwise try a public CDN when our copy fails.
      mod.RuntimeLoader.setWasmFallbackUrl(null);
      return mod;
    });
  }
  return pending;
}

/**
 * Starts loading the runtime and its renderer now, for a window that shows an
 * animation from its first frame; the views then find both under way.
 */
export function prepareAnimationRuntime(): void {
  loadAnimationRuntime()
    .then((mod) => mod.RuntimeLoader.awaitInstance())
    .catch(() => undefined);
}

/** Write an input only when it exists and its value differs; the runtime may throw on a torn-down instance. */
export function setInputValue(input: AnimationInput | null | undefined, value: number | boolean): void {
  if (!input) return;
  try {
    if (input.value !== value) input.value = value;
  } catch {
    // The animation is cosmetic.
  }
}

export const REDUCED_MOTION_QUERY = "(prefers-reduced-motion: reduce)";

export function prefersReducedMotion(): boolean {
  return typeof window !== "undefined" && typeof window.matchMedia === "function" && window.matchMedia(REDUCED_MOTION_QUERY).matches;
}
