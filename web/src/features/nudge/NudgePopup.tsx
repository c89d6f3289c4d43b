import { useEffect } from "react";
import { nudgeReady } from "@/native/commands";

// The nudge window's view; it tells the host it is ready to be shown.
export default function NudgePopup() {
  useEffect(() => {
    nudgeReady().catch((error: unknown) => console.warn("[nudge] ready failed:", error));
  }, []);
  return <div data-testid="nudge" className="hl-nudge" />;
}
