import { PageTooltips } from "@/components/ui/tooltips";
import { ChangelogView } from "@/features/changelog/ChangelogView";
import { ToastProvider } from "@/features/toast/toast";
import { ThemeProvider } from "@/theme/themeStore";
import { AuthRoot } from "./AuthGate";
import type { View } from "./view";

export function RootView({ view }: { view: Exclude<View, "nudge"> }) {
  if (view === "changelog") {
    return (
      <ThemeProvider>
        <PageTooltips />
        <ChangelogView />
      </ThemeProvider>
    );
  }
  return (
    <ThemeProvider>
      <PageTooltips />
      <ToastProvider>
        <AuthRoot />
      </ToastProvider>
    </ThemeProvider>
  );
}
