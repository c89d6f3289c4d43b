import { useEffect, useRef, useState } from "react";
import { prefersReducedMotion, setInputValue, type RiveModule } from "@/features/mascot/animationRuntime";
import { machineInputs, useAnimationRuntime, useHeldMotion, useRiveCanvas } from "@/features/mascot/useRiveCanvas";
import { MOODS, type MoodRow } from "./moods";

export const MOOD_FILE = "/rive/mira-moods.riv";
export const MOOD_MACHINE = "Mood";
const FACE_INK = "#1F6FEB";
/** Faces this small (the mood button's) are too small for their rocking to show: drawn once per change. */
export const STILL_FACE_MAX_PX = 18;

/** The row's place in the table, which is also the animation's "mood" input. */
export function moodPosition(mood: MoodRow): number {
  const at = MOODS.findIndex((m) => m.value === mood.value);
  return at < 0 ? 0 : at;
}

/** The day-mood stopwatch: a still drawing that the animation replaces once it has loaded. */
export function MoodFace({ mood, size = 18, wobble = false, ring = false }: { mood: MoodRow; size?: number; wobble?: boolean; ring?: boolean }) {
  const [live, setLive] = useState(false);
  return (
    <span
      data-testid="mood-face"
      data-mood={mood.value}
      data-live={live || undefined}
      className="relative inline-block align-middle"
      style={{ width: size, height: size }}
    >
      <MoodFaceAnimation mood={moodPosition(mood)} onLive={setLive} still={size <= STILL_FACE_MAX_PX} />
      <svg
        width={size}
        height={size}
        viewBox="0 0 64 64"
        aria-hidden="true"
        data-testid="mood-face-still"
        className={wobble ? "hl-endless" : undefined}
        style={{
          visibility: live ? "hidden" : undefined,
          animation: wobble ? "hl-wobble 2.6s ease-in-out infinite" : undefined,
          transformOrigin: "50% 62%",
        }}
        strokeLinecap="round"
      >
        <path d="M26 6 L38 6" stroke={mood.dark} strokeWidth="5" />
        <path d="M32 8 L32 14" stroke={mood.dark} strokeWidth="4.5" />
        <circle cx="32" cy="37" r="20" fill="none" stroke={mood.dark} strokeWidth="5" strokeDasharray="106 40" transform="rotate(-118 32 37)" />
        <path d="M22 55 L17 61 M42 55 L47 61" stroke={mood.dark} strokeWidth="4.5" />
        <circle cx="25" cy="33" r="2.8" fill={FACE_INK} />
        <circle cx="39" cy="33" r="2.8" fill={FACE_INK} />
        <path d={mood.mouth} fill="none" stroke={FACE_INK} strokeWidth="3" />
        {ring && (
          <path
            d="M53 15 Q57 21 57.5 28"
            fill="none"
            stroke={FACE_INK}
            strokeWidth="3.4"
            className="hl-endless"
            style={{ animation: "hl-pulse 2.2s ease-in-out infinite" }}
          />
        )}
      </svg>
    </span>
  );
}

/** The animated layer of one face; under reduced motion it loads nothing, and a `still` face holds after each change. */
export function MoodFaceAnimation({ mood, onLive, still: holds = false }: { mood: number; onLive: (live: boolean) => void; still?: boolean }) {
  const still = prefersReducedMotion();
  const report = useRef(onLive);
  report.current = onLive;
  const rive = useAnimationRuntime({ enabled: !still, onRelease: () => report.current(false) });

  if (still || !rive) return null;
  return (
    <span aria-hidden="true" className="pointer-events-none absolute inset-0">
      <MoodFaceCanvas rive={rive} mood={mood} still={holds} onLoad={() => report.current(true)} />
    </span>
  );
}

export function MoodFaceCanvas({ rive: mod, mood, still = false, onLoad }: { rive: RiveModule; mood: number; still?: boolean; onLoad: () => void }) {
  const { canvasRef, rive } = useRiveCanvas(mod, { src: MOOD_FILE, stateMachine: MOOD_MACHINE, onLoad: () => onLoad() });
  const input = machineInputs(rive, MOOD_MACHINE).get("mood") ?? null;
  useEffect(() => {
    setInputValue(input, mood);
  }, [input, mood]);
  useHeldMotion(rive, MOOD_MACHINE, still, `${mood}:${input ? "input" : ""}`);
  return <canvas ref={canvasRef} className="block size-full" />;
}
