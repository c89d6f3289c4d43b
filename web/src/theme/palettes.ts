export type Ground = "light" | "dark";

export interface Palette {
  id: string;
  name: string;
  hint: string;
  ground: Ground;
  /** background, raised surface, accent, text */
  swatch: readonly [string, string, string, string];
}

export const PALETTES: readonly Palette[] = [
  { id: "dark", name: "Ink", hint: "The dark ground", ground: "dark", swatch: ["#17181c", "#262930", "#ffd92e", "#f1f2f4"] },
  { id: "light", name: "Paper", hint: "The light ground", ground: "light", swatch: ["#f2f1ea", "#ffffff", "#735a00", "#17181c"] },
  { id: "midnight", name: "Midnight", hint: "Deep navy, electric cyan", ground: "dark", swatch: ["#0c1222", "#18213a", "#5cc8ff", "#e6ecff"] },
  { id: "aurora", name: "Aurora", hint: "A northern night, mint", ground: "dark", swatch: ["#0b1714", "#162c25", "#6ff0bd", "#e2f6ee"] },
  { id: "ember", name: "Ember", hint: "Warm charcoal, fire orange", ground: "dark", swatch: ["#18110e", "#2a1f1a", "#ff9b42", "#f8ece5"] },
  { id: "amethyst", name: "Amethyst", hint: "Deep violet, lilac", ground: "dark", swatch: ["#130f1d", "#221b38", "#c69cff", "#efe9ff"] },
  { id: "sakura", name: "Sakura", hint: "Blush and rose, light", ground: "light", swatch: ["#fbf2f3", "#ffffff", "#b8235a", "#2b1a20"] },
];

export type ThemeMode = "system" | (string & {});

export const THEME_KEY = "hourlooms_theme";

export function paletteById(id: string): Palette | undefined {
  return PALETTES.find((p) => p.id === id);
}

/** Anything that names no palette reads as "system". */
export function normaliseMode(value: unknown): ThemeMode {
  return typeof value === "string" && paletteById(value) ? value : "system";
}

export function groundOf(mode: ThemeMode, systemDark: boolean): Ground {
  const palette = paletteById(mode);
  if (palette) return palette.ground;
  return systemDark ? "dark" : "light";
}

/** A named palette beyond the two grounds; it carries its own tokens. */
export function isNamedPalette(mode: ThemeMode): boolean {
  return mode !== "dark" && mode !== "light" && paletteById(mode) !== undefined;
}

export function themeAttributes(mode: ThemeMode, resolved: Ground): { theme: Ground; palette: string | null } {
  return { theme: resolved, palette: isNamedPalette(mode) ? mode : null };
}

export interface ThemeToggle {
  next: ThemeMode;
  cameFrom: ThemeMode | null;
}

/** The one-press theme button: flip the ground, remembering a named palette to come back to. */
export function nextThemeToggle(mode: ThemeMode, resolved: Ground, remembered: ThemeMode | null): ThemeToggle {
  if (remembered) return { next: remembered, cameFrom: null };
  return { next: resolved === "dark" ? "light" : "dark", cameFrom: isNamedPalette(mode) ? mode : null };
}
