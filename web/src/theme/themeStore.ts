import type { ReactNode } from "react";
import { create } from "zustand";
import { groundOf, normaliseMode, THEME_KEY, themeAttributes, type Ground, type ThemeMode } from "./palettes";

const DARK_QUERY = "(prefers-color-scheme: dark)";

export function systemPrefersDark(): boolean {
  return typeof window.matchMedia === "function" && window.matchMedia(DARK_QUERY).matches;
}

function readStoredMode(): ThemeMode {
  try {
    return normaliseMode(localStorage.getItem(THEME_KEY));
  } catch {
    return "system";
  }
}

export interface ThemeState {
  mode: ThemeMode;
  resolved: Ground;
  setMode(mode: string): void;
}

function initialState(): Pick<ThemeState, "mode" | "resolved"> {
  const mode = readStoredMode();
  return { mode, resolved: groundOf(mode, systemPrefersDark()) };
}

export const useThemeStore = create<ThemeState>()((set) => ({
  ...initialState(),
  setMode(value) {
    const mode = normaliseMode(value);
    try {
      localStorage.setItem(THEME_KEY, mode);
    } catch {
      // The change still applies here; other windows hear of it next time.
    }
    set({ mode, resolved: groundOf(mode, systemPrefersDark()) });
  },
}));

export function useTheme(): ThemeState {
  return useThemeStore();
}

/** Re-read the stored mode; the page does this once, tests between cases. */
export function reloadThemeFromStorage(): void {
  useThemeStore.setState(initialState());
}

export function applyTheme(root: HTMLElement, mode: ThemeMode, resolved: Ground): void {
  const { theme, palette } = themeAttributes(mode, resolved);
  root.setAttribute("data-theme", theme);
  if (palette) root.setAttribute("data-palette", palette);
  else root.removeAttribute("data-palette");
}

/** Apply the theme now and follow the store, the system appearance and other windows' picks. */
export function startTheme(root: HTMLElement = document.documentElement): () => void {
  const state = useThemeStore.getState();
  applyTheme(root, state.mode, state.resolved);
  const unsubscribe = useThemeStore.subscribe((s) => applyTheme(root, s.mode, s.resolved));

  const media = typeof window.matchMedia === "function" ? window.matchMedia(DARK_QUERY) : null;
  const onSystemChange = (event: MediaQueryListEvent) => {
    if (useThemeStore.getState().mode === "system") {
      useThemeStore.setState({ resolved: event.matches ? "dark" : "light" });
    }
  };
  media?.addEventListener("change", onSystemChange);

  const onStorage = (event: StorageEvent) => {
    if (event.key !== THEME_KEY) return;
    const mode = normaliseMode(event.newValue);
    useThemeStore.setState({ mode, resolved: groundOf(mode, systemPrefersDark()) });
  };
  window.addEventListener("storage", onStorage);

  return () => {
    unsubscribe();
    media?.removeEventListener("change", onSystemChange);
    window.removeEventListener("storage", onStorage);
  };
}

export function ThemeProvider({ children }: { children: ReactNode }) {
  return children;
}
