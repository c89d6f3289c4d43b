import type { ReactNode, Ref } from "react";
import { mergeClasses } from "@/lib/classes";

export function ScreenFrame({ className, children, ref }: { className?: string; children?: ReactNode; ref?: Ref<HTMLDivElement> }) {
  return (
    <div className={mergeClasses("hud hud-screen", className)}>
      <div ref={ref} className="hud-screen-fit">
        {children}
      </div>
    </div>
  );
}
