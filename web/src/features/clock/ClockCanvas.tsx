import { useEffect, useRef, useState } from "react";
import { prefersReducedMotion, type RiveInstance } from "@/features/mascot/animationRuntime";
import { drawChangeSoon, useAnimationRuntime, useHeldMotion, useRiveCanvas } from "@/features/mascot/useRiveCanvas";
import { usePageActive } from "@/features/window/pageActivity";
import { SECOND_MS, tickAtOrBefore } from "@/lib/beat";
import { useTheme } from "@/theme/themeStore";
import {
  CLOCK_ARTBOARD_WIDTH,
  CLOCK_FILE,
  CLOCK_MACHINE,
  CLOCK_VIEW_MODEL,
  clockColors,
  clockParts,
  clockStatus,
  faceById,
  handStepsPerSecond,
  handValues,
  type ClockFaceId,
} from "./clockFaces";

type ViewModelInstance = NonNullable<ReturnType<NonNullable<ReturnType<RiveInstance["viewModelByName"]>>["instance"]>>;
type Kind = "string" | "number" | "boolean" | "color";
type Property = { value: string | number | boolean };

/** Property handles of one bound instance, looked up once; a property the file lacks stays absent. */
function propertyReader(instance: ViewModelInstance) {
  const seen = new Map<string, Property | null>();
  return (kind: Kind, name: string): Property | null => {
    const key = `${kind}:${name}`;
    if (!seen.has(key)) {
      let found: Property | null = null;
      try {
        found = (instance[kind](name) as Property | null) ?? null;
      } catch {
        found = null;
      }
      seen.set(key, found);
    }
    return seen.get(key) ?? null;
  };
}

function write(property: Property | null, value: string | number | boolean): void {
  if (!property) return;
  try {
    property.value = value;
  } catch {
    // The animation is cosmetic.
  }
}

export interface ClockCanvasProps {
  face: ClockFaceId;
  elapsed: number;
  running: boolean;
  onLive: (live: boolean) => void;
}

/** The animated design of one face; nothing at all when motion is reduced. */
export function ClockCanvas(props: ClockCanvasProps) {
  if (prefersReducedMotion()) return null;
  return <LiveClockCanvas {...props} />;
}

function LiveClockCanvas({ face, elapsed, running, onLive }: ClockCanvasProps) {
  const { mode, resolved } = useTheme();
  const [bound, setBound] = useState<{ read: ReturnType<typeof propertyReader> } | null>(null);
  const report = useRef(onLive);
  report.current = onLive;
  const lastTick = useRef(performance.now());
  const { f, hh, mm, ss } = clockParts(elapsed);
  const { hands: sweeps, tip } = faceById(face);

  const mod = useAnimationRuntime({ onFail: () => report.current(false), onRelease: () => report.current(false) });

  // The sweep between the ticks is decoration: it rests while the window is unfocused, where the hands still tick.
  const sweeping = usePageActive();
  const { canvasRef, rive } = useRiveCanvas(mod, {
    keepsTime: true,
    src: CLOCK_FILE,
    artboard: faceById(face).artboard,
    stateMachine: CLOCK_MACHINE,
    autoBind: false,
    onLoad: (rive) => {
      let instance: ViewModelInstance | null = null;
      try {
        instance = rive.viewModelByName(CLOCK_VIEW_MODEL)?.instance() ?? null;
        if (!instance) return;
        rive.bindViewModelInstance(instance);
        rive.resizeDrawingSurfaceToCanvas();
      } catch {
        return;
      }
      setBound({ read: propertyReader(instance) });
      report.current(true);
    },
  });

  // Hands sweep from the moment the whole-second count last changed.
  useEffect(() => {
    lastTick.current = performance.now();
  }, [f]);

  // A running clock draws what this render writes at once, without a frame loop between its changes.
  useEffect(() => {
    if (bound && rive && running) drawChangeSoon(rive);
  });

  useEffect(() => {
    if (!bound) return;
    const style = getComputedStyle(document.documentElement);
    const colors = clockColors((name) => style.getPropertyValue(name), resolved);
    for (const [name, value] of Object.entries(colors)) write(bound.read("color", name), value);
  }, [bound, mode, resolved]);

  useEffect(() => {
    if (!bound) return;
    for (const [name, text] of [["hh", hh], ["mm", mm], ["ss", ss]] as const) {
      const property = bound.read("string", name);
      if (property && property.value !== text) write(property, text);
    }
    write(bound.read("number", "beat"), f % 2);
  }, [bound, f, hh, mm, ss]);

  useEffect(() => {
    if (!bound) return;
    write(bound.read("boolean", "running"), running);
    write(bound.read("string", "status"), clockStatus(running, f));
  }, [bound, running, f]);

  useEffect(() => {
    if (!bound) return;
    const setHands = (x: number) => {
      if (running && rive) drawChangeSoon(rive);
      for (const [name, value] of Object.entries(handValues(x))) write(bound.read("number", name), value);
    };
    // Hands sweep only in a window someone works in, on a face that draws them; elsewhere they move on the tick.
    if (!running || !sweeping || !sweeps) {
      setHands(f);
      return;
    }
    // Between the ticks the hands step about as often as their tip crosses a pixel, on the beat's grid from the
    // tick, and never reach the next whole second: each step is a frame drawn, a finer one would draw the same
    // pixels, and the pulses' steps share these frames.
    const width = canvasRef.current?.clientWidth || CLOCK_ARTBOARD_WIDTH;
    const steps = handStepsPerSecond((tip * width * (window.devicePixelRatio || 1)) / CLOCK_ARTBOARD_WIDTH);
    const tick = tickAtOrBefore(lastTick.current);
    const stepAt = (k: number) => tick + (k * SECOND_MS) / steps;
    let timer: ReturnType<typeof setTimeout> | undefined;
    const step = (k: number) => {
      setHands(f + Math.min(0.999, Math.max(0, (stepAt(k) - lastTick.current) / SECOND_MS)));
      if (k + 1 < steps) timer = setTimeout(() => step(k + 1), Math.max(0, stepAt(k + 1) - performance.now()));
    };
    step(Math.min(steps - 1, Math.max(0, Math.floor(((performance.now() - tick) * steps) / SECOND_MS))));
    return () => clearTimeout(timer);
  }, [bound, rive, running, f, sweeping, sweeps, tip, canvasRef]);

  // A stopped clock changes only when its figures or colours do: drawn then, and held.
  useHeldMotion(bound ? rive : null, CLOCK_MACHINE, !running, `${f}:${mode}:${resolved}`);

  return (
    <canvas
      ref={canvasRef}
      aria-hidden="true"
      data-testid="clock-canvas"
      data-face={face}
      data-live={bound ? "true" : undefined}
      className={bound ? "block w-full" : "pointer-events-none absolute block w-full opacity-0"}
      style={{ aspectRatio: "360 / 176" }}
    />
  );
}
