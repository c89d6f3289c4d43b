import { useEffect, useRef } from "react";
import { mergeClasses } from "@/lib/classes";
import { useTheme } from "@/theme/themeStore";
import { prefersReducedMotion, setInputValue, type RiveModule } from "./animationRuntime";
import { usePageActive } from "@/features/window/pageActivity";
import { BLINK_POSES, EYES_OPEN, keystrokeFires, MASCOT_FILES, MASCOT_MACHINE, mascotMoodIndex, untilNextBlink } from "./mascotMoods";
import { animateChange, drawChangeSoon, machineInputs, useAnimationRuntime, useHeldMotion, useRiveCanvas } from "./useRiveCanvas";

export interface MascotViewProps {
  mood?: string;
  gaze?: number;
  keystrokes?: number;
  className?: string;
  onLoad?: () => void;
  ground?: "light" | "dark";
}

/**
 * The mascot's box keeps a 6:5 shape whether or not its art loads, so the
 * screens around it do not jump.
 */
export function MascotView({ mood = "base", gaze = 50, keystrokes, className, onLoad, ground }: MascotViewProps) {
  const { resolved } = useTheme();
  const rive = useAnimationRuntime();
  const side = ground ?? resolved;

  return (
    <div
      aria-hidden="true"
      data-testid="mascot"
      data-mood={mood}
      data-gaze={gaze}
      data-keystrokes={keystrokes}
      className={mergeClasses("aspect-[6/5]", className)}
    >
      {rive && (
        <MascotCanvas
          key={side}
          rive={rive}
          src={MASCOT_FILES[side]}
          mood={mood}
          gaze={gaze}
          keystrokes={keystrokes}
          still={prefersReducedMotion()}
          onLoad={onLoad}
        />
      )}
    </div>
  );
}

export interface MascotCanvasProps {
  rive: RiveModule;
  src: string;
  mood: string;
  gaze: number;
  keystrokes?: number;
  still: boolean;
  onLoad?: () => void;
}

export function MascotCanvas({ rive: mod, src, mood, gaze, keystrokes, still, onLoad }: MascotCanvasProps) {
  const { canvasRef, rive } = useRiveCanvas(mod, {
    src,
    stateMachine: MASCOT_MACHINE,
    onLoad: () => onLoad?.(),
    resizeAgainAfterMs: 380,
  });
  const inputs = machineInputs(rive, MASCOT_MACHINE);
  const moodInput = inputs.get("mood") ?? null;
  const gazeInput = inputs.get("gaze") ?? null;
  const keyInput = inputs.get("key") ?? null;
  const blinkInput = inputs.get("blink") ?? null;
  const active = usePageActive();

  useEffect(() => {
    setInputValue(moodInput, mascotMoodIndex(mood));
    if (rive) animateChange(rive);
  }, [rive, moodInput, mood]);
  // Under reduced motion the change still shows, then the mascot holds.
  useHeldMotion(rive, MASCOT_MACHINE, still, `${mood}:${moodInput ? "input" : ""}`);

  useEffect(() => {
    setInputValue(gazeInput, gaze);
    if (rive) animateChange(rive);
  }, [rive, gazeInput, gaze]);

  const lastKeystrokes = useRef(keystrokes);
  useEffect(() => {
    const previous = lastKeystrokes.current;
    if (previous === keystrokes) return;
    lastKeystrokes.current = keystrokes;
    if (!keystrokeFires(previous, keystrokes) || !keyInput) return;
    try {
      keyInput.fire();
    } catch {
      // The reaction is cosmetic.
    }
    if (rive) animateChange(rive);
  }, [rive, keystrokes, keyInput]);

  // The blink is decoration: it rests while the page may not move, and under reduced motion.
  // Its poses are drawn one by one as they come, so a resting mascot runs no frame loop for it.
  useEffect(() => {
    if (!rive || !blinkInput || !active || still) return;
    let timer: ReturnType<typeof setTimeout>;
    let shown = EYES_OPEN;
    const show = (eyes: number) => {
      drawChangeSoon(rive);
      setInputValue(blinkInput, eyes);
      shown = eyes;
    };
    // Pose k after the one before it; the first on the next blink's beat.
    const poseAfter = (k: number) => {
      const wait = k === 0 ? untilNextBlink(performance.now()) : BLINK_POSES[k][0] - BLINK_POSES[k - 1][0];
      timer = setTimeout(() => {
        show(BLINK_POSES[k][1]);
        poseAfter((k + 1) % BLINK_POSES.length);
      }, wait);
    };
    poseAfter(0);
    return () => {
      clearTimeout(timer);
      // Stopped mid-blink: the eyes open.
      if (shown !== EYES_OPEN) show(EYES_OPEN);
    };
  }, [rive, blinkInput, active, still]);

  return <canvas ref={canvasRef} className="block size-full" />;
}

/** The mascot of a toast: the dark-ground art on every theme, at the toast icon's size. */
export function ToastMascot({ mood }: { mood: string }) {
  return <MascotView mood={mood} ground="dark" className="hl-toast-mascot" />;
}
