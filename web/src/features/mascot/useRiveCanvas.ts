import { useEffect, useRef, useState } from "react";
import { usePageActive, usePageVisible } from "@/features/window/pageActivity";
import { loadAnimationRuntime, type RiveInstance, type RiveModule } from "./animationRuntime";
import { STILL_SETTLE_MS } from "./mascotMoods";

export interface AnimationRuntimeOptions {
  /** Off: nothing loads (motion is reduced). */
  enabled?: boolean;
  /** The runtime could not be loaded. */
  onFail?: () => void;
  /** The view let go of the runtime: it went, or was turned off. */
  onRelease?: () => void;
}

/** The animation runtime for one view: null until it has loaded, and while the view has it off. */
export function useAnimationRuntime({ enabled = true, ...callbacks }: AnimationRuntimeOptions = {}): RiveModule | null {
  const [mod, setMod] = useState<RiveModule | null>(null);
  // Callbacks are read through a ref so a new one starts no new load.
  const latest = useRef(callbacks);
  latest.current = callbacks;
  useEffect(() => {
    if (!enabled) return;
    let mounted = true;
    loadAnimationRuntime()
      .then((loaded) => mounted && setMod(() => loaded))
      .catch(() => latest.current.onFail?.());
    return () => {
      mounted = false;
      latest.current.onRelease?.();
    };
  }, [enabled]);
  return mod;
}

export interface RiveCanvasOptions {
  src: string;
  stateMachine: string;
  artboard?: string;
  /** Off where the caller binds its own view-model instance. */
  autoBind?: boolean;
  onLoad?: (rive: RiveInstance) => void;
  onFail?: () => void;
  /** A second resize after the first frame, for boxes that settle late. */
  resizeAgainAfterMs?: number;
  /** Shows time or state, so it draws while the page can be seen, focused or not; decoration rests while unfocused. */
  keepsTime?: boolean;
}

// Instances held still while they may not draw. The runtime restarts its
// frame loop on its first draw after loading, on every resize and on play(),
// whatever stopRendering said before, so each of those stops it again here.
const held = new WeakSet<RiveInstance>();

/** Runs a call that may restart the instance's frame loop, keeping a held instance still; false when it threw. */
function restartingCall(rive: RiveInstance, call: () => void): boolean {
  try {
    call();
    if (held.has(rive)) rive.stopRendering();
    return true;
  } catch {
    // A torn-down instance has nothing left to draw.
    return false;
  }
}

function resize(rive: RiveInstance): void {
  restartingCall(rive, () => rive.resizeDrawingSurfaceToCanvas());
}

function holdStill(rive: RiveInstance): void {
  restartingCall(rive, () => held.add(rive));
}

// Settled instances that draw each change at once, with their frame loop off.
const onDemand = new WeakSet<RiveInstance>();
const drawQueued = new WeakSet<RiveInstance>();

/**
 * Call before writing a change to an instance: once it has settled, its frame
 * loop stays off and the task's changes are drawn at once, after its other
 * writes. A loop asks for display-refresh frames, which go on waking the web
 * and UI processes well after each change. Until the instance has settled its
 * loop draws the change itself; a held instance draws nothing.
 */
export function drawChangeSoon(rive: RiveInstance): void {
  if (held.has(rive)) return;
  if (!onDemand.has(rive)) {
    // A write wakes a settled loop, so this is read before the writes.
    if (!rive.isSettled) return;
    onDemand.add(rive);
  }
  try {
    // A stopped loop is not woken by the writes that follow.
    rive.stopRendering();
  } catch {
    return;
  }
  if (drawQueued.has(rive)) return;
  drawQueued.add(rive);
  queueMicrotask(() => {
    drawQueued.delete(rive);
    if (held.has(rive)) return;
    restartingCall(rive, () => {
      rive.drawFrame();
      // Unless a change since has given it its loop back.
      if (onDemand.has(rive)) rive.stopRendering();
    });
  });
}

/**
 * Call after writing a change that the frame loop should play out (a
 * transition, a hop): an instance drawing on demand gets its loop back, which
 * stops again once the machine settles. Others are woken by the write itself.
 */
export function animateChange(rive: RiveInstance): void {
  if (!onDemand.delete(rive) || held.has(rive)) return;
  try {
    rive.startRendering();
  } catch {
    // Released meanwhile.
  }
}

/**
 * One animation instance on one canvas, built when the runtime module is
 * there and released when the source changes or the view goes. The instance
 * is handed out only once its file has loaded. It draws only while its state
 * machine has something to animate, and not at all while the page is hidden
 * or, unless it keeps time, unfocused (the last frame stays on the canvas).
 */
export function useRiveCanvas(mod: RiveModule | null, options: RiveCanvasOptions) {
  const canvasRef = useRef<HTMLCanvasElement>(null);
  const [rive, setRive] = useState<RiveInstance | null>(null);
  // Callbacks are read through a ref so a new one needs no new instance.
  const latest = useRef(options);
  latest.current = options;
  const { src, stateMachine, artboard, autoBind } = options;
  const pageActive = usePageActive();
  const pageVisible = usePageVisible();
  const active = options.keepsTime ? pageVisible : pageActive;
  const activeNow = useRef(active);
  activeNow.current = active;

  useEffect(() => {
    const canvas = canvasRef.current;
    if (!mod || !canvas) return;
    let current = true;
    let instance: RiveInstance | null = null;
    try {
      instance = new mod.Rive({
        src,
        canvas,
        artboard,
        stateMachine,
        autoplay: true,
        // The frame loop stops once the state machine settles; input and property writes wake it.
        enableSettling: true,
        autoBind: autoBind ?? false,
        layout: new mod.Layout({ fit: mod.Fit.Contain }),
        onLoad: () => {
          if (!current || !instance) return;
          const loaded = instance;
          setRive(loaded);
          latest.current.onLoad?.(loaded);
          // The runtime draws its first frame and starts its loop right after this callback.
          queueMicrotask(() => {
            if (current && !activeNow.current) holdStill(loaded);
          });
        },
        onLoadError: () => {
          if (current) latest.current.onFail?.();
        },
      });
    } catch {
      latest.current.onFail?.();
    }
    return () => {
      current = false;
      setRive(null);
      try {
        instance?.cleanup();
      } catch {
        // Already released.
      }
    };
  }, [mod, src, stateMachine, artboard, autoBind]);

  useEffect(() => {
    const canvas = canvasRef.current;
    if (!rive || !canvas) return;
    // An inactive page asks for no frames; its layout is done by the next task.
    const frame = activeNow.current ? requestAnimationFrame(() => resize(rive)) : undefined;
    const first = frame === undefined ? setTimeout(() => resize(rive), 0) : undefined;
    const again = options.resizeAgainAfterMs;
    const timer = again === undefined ? undefined : setTimeout(() => resize(rive), again);
    const observer = typeof ResizeObserver === "undefined" ? null : new ResizeObserver(() => resize(rive));
    observer?.observe(canvas);
    return () => {
      if (frame !== undefined) cancelAnimationFrame(frame);
      clearTimeout(first);
      if (timer !== undefined) clearTimeout(timer);
      observer?.disconnect();
    };
  }, [rive, options.resizeAgainAfterMs]);

  useEffect(() => {
    if (!rive) return;
    if (!active) {
      holdStill(rive);
      return;
    }
    held.delete(rive);
    try {
      rive.startRendering();
    } catch {
      // Released meanwhile.
    }
  }, [rive, active]);

  return { canvasRef, rive };
}

/** The named inputs of a loaded state machine. */
export function machineInputs(rive: RiveInstance | null, stateMachine: string) {
  const found = new Map<string, ReturnType<RiveInstance["stateMachineInputs"]> extends (infer T)[] | undefined ? T : never>();
  if (!rive) return found;
  try {
    for (const input of rive.stateMachineInputs(stateMachine) ?? []) found.set(input.name, input);
  } catch {
    // No such machine: no inputs.
  }
  return found;
}

/**
 * For a view that should hold still: after each `change` the state machine
 * plays long enough to show it, then pauses, so the canvas is drawn for that
 * moment and not again. When it need not hold any more it plays on.
 */
export function useHeldMotion(rive: RiveInstance | null, stateMachine: string, hold: boolean, change: unknown): void {
  const paused = useRef(false);
  useEffect(() => {
    if (!rive) return;
    if (!hold) {
      if (!paused.current) return;
      paused.current = false;
      restartingCall(rive, () => rive.play(stateMachine));
      return;
    }
    if (!restartingCall(rive, () => rive.play(stateMachine))) return;
    const timer = setTimeout(() => {
      try {
        rive.pause(stateMachine);
        paused.current = true;
      } catch {
        // Released meanwhile.
      }
    }, STILL_SETTLE_MS);
    return () => clearTimeout(timer);
  }, [rive, stateMachine, hold, change]);
}
