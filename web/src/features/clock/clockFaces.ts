import { BEAT_STEP_MS, SECOND_MS } from "@/lib/beat";

export const CLOCK_FACE_KEY = "hourlooms_clock_face";
export const CLOCK_FILE = "/rive/mira-clocks.riv";
export const CLOCK_MACHINE = "Clock";
export const CLOCK_VIEW_MODEL = "Clock";

// `hands`: the face's animation draws hands, so they sweep between the seconds; the others show only figures
// that change once a second. `tip`: how far the seconds' tip stands from the centre, in artboard units (the
// drawings of web/scripts/make-rive.mjs).
export const CLOCK_FACES = [
  { id: "digital", label: "Digital", artboard: "Digital", hands: false, tip: 0 },
  { id: "flip", label: "Flip", artboard: "Flip", hands: false, tip: 0 },
  { id: "analog", label: "Classic", artboard: "Analog", hands: true, tip: 63 },
  { id: "aura", label: "Aura", artboard: "Aura", hands: false, tip: 0 },
  { id: "dial", label: "Dial", artboard: "Dial", hands: true, tip: 57 },
] as const;

/** The artboards' width in units; the canvas shows it whole. */
export const CLOCK_ARTBOARD_WIDTH = 360;

/** The most hand steps a second: beyond about this the sweep looks no smoother. */
export const MAX_HAND_STEPS = 30;

/** Hand steps a second that land on the page's beat, where the pulses step too. */
const BEAT_STEPS = SECOND_MS / BEAT_STEP_MS;

/**
 * Hand positions a second so that the seconds' tip, `tipPx` device pixels from
 * the centre, moves about one pixel a step (a finer sweep draws the same
 * pixels), rounded to the beat's grid so that the pulses change in the same
 * frames as the hands. A tip slower than a pixel a second steps with the tick.
 */
export function handStepsPerSecond(tipPx: number): number {
  const pixelsPerSecond = (2 * Math.PI * Math.max(0, tipPx)) / 60;
  if (pixelsPerSecond <= 1) return 1;
  return Math.min(MAX_HAND_STEPS, BEAT_STEPS * Math.max(1, Math.round(pixelsPerSecond / BEAT_STEPS)));
}

export type ClockFaceId = (typeof CLOCK_FACES)[number]["id"];

function isFace(value: string | null): value is ClockFaceId {
  return CLOCK_FACES.some((f) => f.id === value);
}

export function faceById(id: ClockFaceId) {
  return CLOCK_FACES.find((f) => f.id === id) ?? CLOCK_FACES[0];
}

/** The stored design; anything missing or unknown reads as the digital one. */
export function readClockFace(): ClockFaceId {
  try {
    const stored = localStorage.getItem(CLOCK_FACE_KEY);
    return isFace(stored) ? stored : "digital";
  } catch {
    return "digital";
  }
}

export function storeClockFace(id: ClockFaceId): void {
  try {
    localStorage.setItem(CLOCK_FACE_KEY, id);
  } catch {
    // The choice then lasts for this screen only.
  }
}

/** The design one step away; the list wraps both ways. */
export function stepFace(current: ClockFaceId, step: -1 | 1): ClockFaceId {
  const at = CLOCK_FACES.findIndex((f) => f.id === current);
  const n = CLOCK_FACES.length;
  return CLOCK_FACES[(at + step + n) % n].id;
}

const pad2 = (n: number) => String(n).padStart(2, "0");

/** Whole seconds and their read-out; hours are not wrapped at a day. */
export function clockParts(elapsed: number) {
  const f = Number.isFinite(elapsed) ? Math.max(0, Math.floor(elapsed)) : 0;
  return { f, hh: pad2(Math.floor(f / 3600)), mm: pad2(Math.floor((f % 3600) / 60)), ss: pad2(f % 60) };
}

export function clockStatus(running: boolean, f: number): "TRACKING" | "PAUSED" | "AWAITING" {
  if (running) return "TRACKING";
  return f > 0 ? "PAUSED" : "AWAITING";
}

/** Which drawn parts are lit (primary text) rather than muted. */
export function litParts(f: number, running: boolean) {
  return { h: f >= 3600, m: f >= 60, s: f > 0 || running };
}

const TURN = Math.PI * 2;

/** Hand angles (radians) and turn fractions for a possibly fractional second count. */
export function handValues(x: number) {
  const t = x % 60;
  const m = (x / 60) % 60;
  const h = (x / 3600) % 12;
  return { secA: (t / 60) * TURN, minA: (m / 60) * TURN, hourA: (h / 12) * TURN, secT: t / 60, minT: m / 60 };
}

/** Degrees of the drawn classic clock's hands. */
export function classicAngles(f: number) {
  const minutes = Math.floor(f / 60) % 60;
  return { minute: minutes * 6, hour: (Math.floor(f / 3600) % 12) * 30 + minutes * 0.5, second: (f % 60) * 6 };
}

export const DIAL_PATTERN = 327;

/** Length of the dial's seconds arc within its dash pattern. */
export function dialArc(f: number): number {
  return Math.max(4, (DIAL_PATTERN * (f % 60)) / 60);
}

const COLOR_SOURCES = {
  ink: "--foreground",
  dim: "--text-muted",
  acc: "--primary",
  hot: "--warning",
  line: "--border",
} as const;

export type ClockColor = keyof typeof COLOR_SOURCES | "panel";

/** "#rrggbb" as an opaque 32-bit colour; any other form gives null. */
export function hexColor(value: string): number | null {
  const m = /^#([0-9a-fA-F]{6})$/.exec(value.trim());
  return m ? 0xff000000 + parseInt(m[1], 16) : null;
}

/** The theme's colours for the animation; a colour in another form keeps the file's own. */
export function clockColors(read: (property: string) => string, resolved: "light" | "dark"): Partial<Record<ClockColor, number>> {
  const sources: Record<ClockColor, string> = { ...COLOR_SOURCES, panel: resolved === "dark" ? "--surface-inset" : "--background" };
  const out: Partial<Record<ClockColor, number>> = {};
  for (const [name, property] of Object.entries(sources) as [ClockColor, string][]) {
    const value = hexColor(read(property) ?? "");
    if (value !== null) out[name] = value;
  }
  return out;
}

/** The slide-in class after a switch; none before the first one. */
export function slideClass(direction: "L" | "R" | null, switches: number): string | undefined {
  if (!direction || switches === 0) return undefined;
  return `hl-slide${direction}${switches % 2 === 1 ? "A" : "B"}`;
}
