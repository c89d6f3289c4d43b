import { appEnvironment, type AppEnvironment } from "@/native/commands";

let memo: Promise<AppEnvironment> | null = null;

/** The native environment, asked once per page; a failed ask is forgotten so the next call asks again. */
export function loadEnvironment(): Promise<AppEnvironment> {
  if (!memo) {
    const pending = appEnvironment();
    memo = pending;
    pending.catch(() => {
      if (memo === pending) memo = null;
    });
  }
  return memo;
}

export function resetEnvironmentForTests(): void {
  memo = null;
}
