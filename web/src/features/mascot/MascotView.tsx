import { useEffect, useRef, useState } from "react";
import { mergeClasses } from "@/lib/classes";
import { useTheme } from "@/theme/themeStore";
import { loadAnimationRuntime, prefersReducedMotion } from "./animationRuntime";

export interface MascotViewProps {
  mood?: string;
  gaze?: number;
  keystrokes?: number;
  className?: string;
  ground?: "light" | "dark";
}

/**
 * The mascot's box keeps a 6:5 shape whether or not its art loads, so the
 * screens around it do not jump. Mood, gaze and typing are carried on the box
 * for the animation to follow.
 */
export function MascotView({ mood = "base", gaze = 50, keystrokes, className, ground }: MascotViewProps) {
  const canvas = useRef<HTMLCanvasElement>(null);
  const { resolved } = useTheme();
  const [failed, setFailed] = useState(false);
  const src = (ground ?? resolved) === "dark" ? "/rive/mira-mascot-dark.riv" : "/rive/mira-mascot.riv";

  useEffect(() => {
    let disposed = false;
    let instance: { cleanup(): void } | null = null;
    setFailed(false);
    loadAnimationRuntime()
      .then(({ Rive }) => {
        if (disposed || !canvas.current) return;
        instance = new Rive({
          src,
          canvas: canvas.current,
          autoplay: !prefersReducedMotion(),
          onLoadError: () => setFailed(true),
        });
      })
      .catch(() => setFailed(true));
    return () => {
      disposed = true;
      instance?.cleanup();
    };
  }, [src]);

  return (
    <div
      aria-hidden="true"
      data-testid="mascot"
      data-mood={mood}
      data-gaze={gaze}
      data-keystrokes={keystrokes}
      className={mergeClasses("aspect-[6/5]", className)}
    >
      {failed ? null : <canvas ref={canvas} className="block size-full" />}
    </div>
  );
}
