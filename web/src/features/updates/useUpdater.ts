import { useCallback, useEffect, useRef, useState } from "react";
import { windowLabel } from "@/native/bridge";
import { relaunch } from "@/native/services";
import {
  checkForUpdate,
  currentUpdate,
  markChecked,
  offerUpdate,
  startUpdateChecks,
  subscribeUpdates,
  type UpdateHandle,
} from "./updateChecks";

export type CheckResult = "update" | "none" | "error";

export interface Updater {
  update: UpdateHandle | null;
  installing: boolean;
  installAndRelaunch: () => Promise<void>;
  checking: boolean;
  checkNow: () => Promise<CheckResult>;
}

/** The known update and what a screen can do with it; mounting it in the main window starts the checks. */
export function useUpdater(): Updater {
  const [update, setUpdate] = useState<UpdateHandle | null>(currentUpdate);
  const [installing, setInstalling] = useState(false);
  const [checking, setChecking] = useState(false);
  // Refs answer a second call made before React has re-rendered.
  const installingRef = useRef(false);
  const checkingRef = useRef(false);

  useEffect(() => {
    const unsubscribe = subscribeUpdates(setUpdate);
    setUpdate(currentUpdate());
    if (windowLabel() === "main") startUpdateChecks();
    return unsubscribe;
  }, []);

  const installAndRelaunch = useCallback(async () => {
    if (!update || installingRef.current) return;
    installingRef.current = true;
    setInstalling(true);
    try {
      await update.downloadAndInstall();
      await relaunch();
      // The restart comes once the quit clean-up is done; the banner says so until then.
    } catch {
      installingRef.current = false;
      setInstalling(false);
    }
  }, [update]);

  const checkNow = useCallback(async (): Promise<CheckResult> => {
    if (checkingRef.current) return "none";
    checkingRef.current = true;
    setChecking(true);
    try {
      const found = await checkForUpdate();
      markChecked(Date.now());
      if (!found) return "none";
      offerUpdate(found);
      return "update";
    } catch {
      return "error";
    } finally {
      checkingRef.current = false;
      setChecking(false);
    }
  }, []);

  return { update, installing, installAndRelaunch, checking, checkNow };
}
