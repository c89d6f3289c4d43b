// What the native side says it runs on, and the one rule read from it: only on
// macOS are there permissions to grant, and only there do browsers tell the app
// which page a tab shows.
import { useEffect, useState } from "react";
import { invoke } from "./bridge";

export const getPlatform = () => invoke<string>("get_platform");

export const isMacos = (platform: string): boolean => platform === "macos";

/** The platform's name once the native side has answered; "" until then, and when it could not. */
export function usePlatform(): string {
  const [platform, setPlatform] = useState("");
  useEffect(() => {
    let live = true;
    getPlatform()
      .then((p) => {
        if (live && typeof p === "string") setPlatform(p);
      })
      .catch(() => undefined);
    return () => {
      live = false;
    };
  }, []);
  return platform;
}
