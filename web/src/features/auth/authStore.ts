import { create } from "zustand";
import type { ReactNode } from "react";
import {
  cancelBrowserSignIn,
  fetchSession,
  forgetSession,
  signOutOnService,
  startBrowserSignIn,
  SignInReplaced,
} from "@/api/account";
import { UNAUTHORIZED_EVENT } from "@/api/client";
import { serviceRequest } from "@/api/client";
import { workspacePath } from "@/api/paths";
import { setServiceUserProvider } from "@/api/serviceUser";
import type { SessionUser } from "@/native/commands";
import { adoptOwner, resetSelectionAndCache, wipeLocalData } from "@/features/ledger/localData";
import { dropTimer } from "@/features/timer/timerActions";
import { useTimerStore } from "@/features/timer/timerStore";

export interface AuthState {
  user: SessionUser | null;
  isAuthenticated: boolean;
  loading: boolean;
  browser: boolean;
  error: string | null;
  arriving: SessionUser | null;
}

const SIGNED_OUT = { user: null, isAuthenticated: false } as const;

export const useAuthStore = create<AuthState>()(() => ({
  user: null,
  isAuthenticated: false,
  loading: true,
  browser: false,
  error: null,
  arriving: null,
}));

setServiceUserProvider(() => useAuthStore.getState().user?.id);

function resetLocalState(): void {
  wipeLocalData();
  resetSelectionAndCache();
}

let unauthorizedInstalled = false;

export function listenForUnauthorized(): void {
  if (unauthorizedInstalled) return;
  unauthorizedInstalled = true;
  window.addEventListener(UNAUTHORIZED_EVENT, () => {
    if (!useAuthStore.getState().isAuthenticated) return;
    console.warn("[Auth] Received 401 — signing out");
    dropTimer();
    forgetSession()
      .then(() => {
        resetLocalState();
        useAuthStore.setState({ ...SIGNED_OUT, loading: false });
      })
      .catch(() => undefined);
  });
}

export async function checkSession(): Promise<void> {
  listenForUnauthorized();
  try {
    const user = await fetchSession();
    if (user) {
      adoptOwner(user.id);
      useAuthStore.setState({ user, isAuthenticated: true, loading: false });
    } else {
      useAuthStore.setState({ ...SIGNED_OUT, loading: false });
    }
  } catch (error) {
    console.error("[Auth] Could not check the session (keeping the token):", error);
    useAuthStore.setState({ loading: false });
  }
}

export const ARRIVAL_PAUSE_MS = 900;

const pause = (ms: number) => new Promise<void>((r) => setTimeout(r, ms));

// Only the newest sign-in may sign a user in, also after its arrival pause.
let signInGeneration = 0;

/** Sign in through the browser; a newer sign-in or a cancel ends this one with SignInReplaced and changes nothing. */
export async function signInWithBrowser(email: string | null, wait: (ms: number) => Promise<unknown> = pause): Promise<void> {
  const me = ++signInGeneration;
  useAuthStore.setState({ browser: true, error: null, arriving: null });
  let user: SessionUser;
  try {
    user = await startBrowserSignIn(email);
  } catch (error) {
    if (error instanceof SignInReplaced) throw error;
    const text = (error instanceof Error ? error.message : typeof error === "string" ? error : "") || "The browser sign-in did not finish.";
    useAuthStore.setState({ error: text, browser: false });
    throw new Error(text);
  }
  adoptOwner(user.id);
  useAuthStore.setState({ browser: false, arriving: user });
  await wait(ARRIVAL_PAUSE_MS);
  if (me !== signInGeneration) throw new SignInReplaced();
  useAuthStore.setState({ user, isAuthenticated: true, arriving: null });
}

/** Give up the browser sign-in under way; its late outcome is never applied. */
export async function cancelBrowser(): Promise<void> {
  signInGeneration++;
  await cancelBrowserSignIn().catch(() => undefined);
  useAuthStore.setState({ browser: false, arriving: null });
}

export function clearError(): void {
  useAuthStore.setState({ error: null });
}

export async function signOut(): Promise<void> {
  const timer = useTimerStore.getState();
  if (timer.running && timer.workspaceId) {
    await serviceRequest(workspacePath(timer.workspaceId, "/time/timer/stop"), { method: "POST", body: {} }).catch(
      () => undefined,
    );
  }
  dropTimer();
  await signOutOnService().catch(() => undefined);
  await forgetSession();
  resetLocalState();
  useAuthStore.setState({ ...SIGNED_OUT });
}

export function AuthProvider({ children }: { children: ReactNode }) {
  return children;
}

export function resetAuthForTests(): void {
  useAuthStore.setState({ user: null, isAuthenticated: false, loading: true, browser: false, error: null, arriving: null });
}
