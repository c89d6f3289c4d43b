import { AuthProvider, useAuthStore } from "@/features/auth/authStore";
import { SignInScreen } from "@/features/auth/SignInScreen";
import { SelectionProvider } from "@/features/selection/selectionStore";
import { TimerProvider } from "@/features/timer/timerStore";
import { LoadingScreen } from "./LoadingScreen";
import { MainShell } from "./MainShell";

export function AuthGate() {
  const loading = useAuthStore((s) => s.loading);
  const isAuthenticated = useAuthStore((s) => s.isAuthenticated);
  if (loading) return <LoadingScreen />;
  if (isAuthenticated) {
    return (
      <SelectionProvider>
        <TimerProvider>
          <MainShell />
        </TimerProvider>
      </SelectionProvider>
    );
  }
  return <SignInScreen />;
}

export function AuthRoot() {
  return (
    <AuthProvider>
      <AuthGate />
    </AuthProvider>
  );
}
