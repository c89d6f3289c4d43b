import { lazy, Suspense } from "react";
import { AuthProvider, useAuthStore } from "@/features/auth/authStore";
import { SelectionProvider } from "@/features/selection/selectionStore";
import { TimerProvider } from "@/features/timer/timerStore";
import { LoadingScreen } from "./LoadingScreen";

// The first paint is the loading screen: the screens after it are fetched once it
// shows (loadScreens), so the page runs less code before anything is on screen.
const importSignIn = () => import("@/features/auth/SignInScreen");
const importShell = () => import("./MainShell");
const SignInScreen = lazy(() => importSignIn().then((m) => ({ default: m.SignInScreen })));
const MainShell = lazy(() => importShell().then((m) => ({ default: m.MainShell })));

/** Fetches both screens the session check can lead to, while it runs. */
export function loadScreens(): Promise<unknown> {
  return Promise.all([importSignIn(), importShell()]);
}

export function AuthGate() {
  const loading = useAuthStore((s) => s.loading);
  const isAuthenticated = useAuthStore((s) => s.isAuthenticated);
  if (loading) return <LoadingScreen />;
  if (isAuthenticated) {
    return (
      <SelectionProvider>
        <TimerProvider>
          <Suspense fallback={<LoadingScreen />}>
            <MainShell />
          </Suspense>
        </TimerProvider>
      </SelectionProvider>
    );
  }
  return (
    <Suspense fallback={<LoadingScreen />}>
      <SignInScreen />
    </Suspense>
  );
}

export function AuthRoot() {
  return (
    <AuthProvider>
      <AuthGate />
    </AuthProvider>
  );
}
