export type View = "main" | "changelog" | "nudge";

/** The view this window shows, from the variable the host sets before the page loads. */
export function currentView(value: unknown = typeof window === "undefined" ? undefined : window.__HOURLOOMS_VIEW__): View {
  return value === "changelog" || value === "nudge" ? value : "main";
}
