import type { CSSProperties } from "react";
import { mergeClasses } from "@/lib/classes";

const HEIGHTS = { sm: 32, md: 40, lg: 48, xl: 64 } as const;

export interface WordmarkProps {
  size?: keyof typeof HEIGHTS;
  surface?: "auto" | "light" | "dark";
  className?: string;
}

export function Wordmark({ size = "md", surface = "auto", className }: WordmarkProps) {
  const height = HEIGHTS[size];
  return (
    <svg
      role="img"
      aria-label="Tallomer"
      viewBox="0 0 203 97"
      height={height}
      width={(height * 203) / 97}
      data-surface={surface}
      className={mergeClasses("hl-wordmark select-none", className)}
      style={{ userSelect: "none" } as CSSProperties}
    >
      {/* stopwatch: crown, body, wedge, dots and legs */}
      <rect x="26" y="4" width="12" height="6" fill="var(--logo-ink)" />
      <circle cx="32" cy="36" r="23" fill="none" stroke="var(--logo-ink)" strokeWidth="6" />
      <path d="M32 36 L32 17 A19 19 0 0 1 49 30 Z" fill="var(--logo-wedge)" />
      <circle cx="32" cy="36" r="3.5" fill="var(--logo-hot)" />
      <circle cx="16" cy="36" r="2" fill="var(--logo-ink)" />
      <circle cx="48" cy="44" r="2" fill="var(--logo-ink)" />
      <path d="M22 58 L17 68 M42 58 L47 68" stroke="var(--logo-ink)" strokeWidth="5" strokeLinecap="square" />
      {/* lettering with speed lines */}
      <path d="M6 82 H40 M12 89 H34" stroke="var(--logo-hot)" strokeWidth="3" />
      <text
        x="66"
        y="48"
        textLength="128"
        lengthAdjust="spacingAndGlyphs"
        fill="var(--logo-ink)"
        style={{ fontFamily: "var(--hl-display)", fontWeight: 800, fontSize: 26, letterSpacing: "-0.02em", fontStyle: "italic" }}
      >
        TALLOMER
      </text>
      <path d="M66 60 H196" stroke="var(--logo-hot)" strokeWidth="3" />
      <path d="M96 68 H196" stroke="var(--logo-ink)" strokeWidth="1.5" opacity="0.5" />
    </svg>
  );
}
