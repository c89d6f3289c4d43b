import {
  authBrowserCancel,
  authBrowserStart,
  authSession,
  authSignOut,
  forgetSession as forgetStoredSession,
  type SessionUser,
} from "@/native/commands";
import { listen, type UnlistenFn } from "@/native/events";
import { openExternal } from "@/native/services";

export const AUTH_BROWSER_EVENT = "auth:browser";

export const fetchSession = (): Promise<SessionUser | null> => authSession();
export const signOutOnService = () => authSignOut();
export const forgetSession = () => forgetStoredSession();

export class SignInReplaced extends Error {
  constructor() {
    super("Replaced by a newer sign-in.");
    this.name = "SignInReplaced";
  }
}

interface WaitingSignIn {
  fail(error: Error): void;
  stopListening(): void;
}

let waiting: WaitingSignIn | null = null;

function giveUpWaiting(): void {
  const old = waiting;
  waiting = null;
  if (old) {
    old.stopListening();
    old.fail(new SignInReplaced());
  }
}

interface BrowserOutcome {
  user?: SessionUser;
  error?: string;
}

/** Start a browser sign-in and wait for its outcome; a newer sign-in or a cancel ends it with SignInReplaced. */
export async function startBrowserSignIn(email: string | null): Promise<SessionUser> {
  giveUpWaiting();
  let unlisten: UnlistenFn | null = null;
  let listenerGone = false;
  const stopListening = () => {
    listenerGone = true;
    unlisten?.();
  };
  let settle!: { resolve: (u: SessionUser) => void; reject: (e: Error) => void };
  const outcome = new Promise<SessionUser>((resolve, reject) => (settle = { resolve, reject }));
  // The caller gets this promise at the end; until then a replacement must not count as unhandled.
  outcome.catch(() => undefined);
  const me: WaitingSignIn = { fail: (e) => settle.reject(e), stopListening };
  waiting = me;

  const stop = await listen<BrowserOutcome>(AUTH_BROWSER_EVENT, ({ payload }) => {
    if (waiting !== me) return;
    waiting = null;
    stopListening();
    if (payload?.user) settle.resolve(payload.user);
    else settle.reject(new Error(payload?.error || "The browser sign-in did not finish."));
  });
  if (listenerGone) stop();
  else unlisten = stop;

  if (waiting === me) {
    try {
      const address = await authBrowserStart(email ?? null);
      await openExternal(address);
    } catch (error) {
      if (waiting === me) {
        waiting = null;
        stopListening();
      }
      throw error;
    }
  }
  return outcome;
}

export async function cancelBrowserSignIn(): Promise<void> {
  giveUpWaiting();
  await authBrowserCancel();
}
