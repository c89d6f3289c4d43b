import { X } from "lucide-react";
import { useCallback, useEffect, useRef } from "react";
import { Button } from "@/components/ui/button";
import { Card } from "@/components/ui/card";
import { nudgeClose, nudgeOpen, nudgeReady } from "@/native/commands";
import { MascotView } from "@/features/mascot/MascotView";
import { useTheme } from "@/theme/themeStore";

/** Shown even when the mascot has not loaded by then. */
export const READY_FALLBACK_MS = 1500;

/** The popup of a coach nudge: the native side shows its hidden window once the page says it is ready. */
export default function NudgePopup() {
  const { resolved } = useTheme();
  const ready = useRef(false);

  const signalReady = useCallback(() => {
    if (ready.current) return;
    ready.current = true;
    nudgeReady().catch(() => undefined);
  }, []);

  useEffect(() => {
    const timer = setTimeout(signalReady, READY_FALLBACK_MS);
    return () => clearTimeout(timer);
  }, [signalReady]);

  return (
    <div data-testid="nudge" className="hl-nudge box-border h-screen w-screen p-3">
      <Card className="relative flex h-full items-center rounded-[16px] shadow-md">
        <Button
          variant="ghost"
          className="h-full w-full justify-start gap-3 rounded-[16px] py-2 pr-10 pl-2 text-left whitespace-normal hover:bg-accent/60"
          onClick={() => void nudgeOpen().catch(() => undefined)}
        >
          <MascotView mood="alert" ground={resolved} onLoad={signalReady} className="h-[72px] shrink-0" />
          <span className="flex min-w-0 shrink flex-col gap-0.5">
            <span className="text-[14px] font-semibold">No timer running</span>
            <span className="text-[12px] font-normal text-muted-foreground">You've been working a while. Tap to start one.</span>
          </span>
        </Button>
        <Button
          variant="ghost"
          size="icon"
          aria-label="Not now"
          className="absolute top-1.5 right-1.5 size-7 text-muted-foreground [&_svg:not([class*='size-'])]:size-4"
          onClick={() => void nudgeClose().catch(() => undefined)}
        >
          <X aria-hidden="true" />
        </Button>
      </Card>
    </div>
  );
}
