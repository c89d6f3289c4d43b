export const PROJECT_COLORS: Readonly<Record<string, string>> = {
  default: "#6b7280",
  green: "#10b981",
  teal: "#14b8a6",
  blue: "#3b82f6",
  indigo: "#6366f1",
  violet: "#8b5cf6",
  pink: "#ec4899",
  red: "#ef4444",
  orange: "#f97316",
  amber: "#f59e0b",
};

export function projectColor(name: unknown): string {
  return typeof name === "string" && Object.hasOwn(PROJECT_COLORS, name)
    ? PROJECT_COLORS[name]
    : PROJECT_COLORS.default;
}
