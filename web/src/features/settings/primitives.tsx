import * as CollapsiblePrimitive from "@radix-ui/react-collapsible";
import * as SwitchPrimitive from "@radix-ui/react-switch";
import { Check, CircleAlert, RefreshCw } from "lucide-react";
import type { ComponentProps } from "react";
import { mergeClasses } from "@/lib/classes";

export function Collapsible(props: ComponentProps<typeof CollapsiblePrimitive.Root>) {
  return <CollapsiblePrimitive.Root data-slot="collapsible" {...props} />;
}

export function CollapsibleTrigger(props: ComponentProps<typeof CollapsiblePrimitive.CollapsibleTrigger>) {
  return <CollapsiblePrimitive.CollapsibleTrigger data-slot="collapsible-trigger" {...props} />;
}

export function CollapsibleContent(props: ComponentProps<typeof CollapsiblePrimitive.CollapsibleContent>) {
  return <CollapsiblePrimitive.CollapsibleContent data-slot="collapsible-content" {...props} />;
}

export function Switch({ className, ...props }: ComponentProps<typeof SwitchPrimitive.Root>) {
  return (
    <SwitchPrimitive.Root
      data-slot="switch"
      className={mergeClasses(
        "peer inline-flex h-[1.15rem] w-8 shrink-0 items-center rounded-full border border-transparent shadow-xs transition-all outline-none focus-visible:ring-[3px] focus-visible:ring-ring/50 disabled:cursor-not-allowed disabled:opacity-50 data-[state=checked]:bg-primary data-[state=unchecked]:bg-input",
        className,
      )}
      {...props}
    >
      <SwitchPrimitive.Thumb
        data-slot="switch-thumb"
        className="pointer-events-none block size-4 rounded-full bg-background ring-0 transition-transform data-[state=checked]:translate-x-[calc(100%-2px)] data-[state=unchecked]:translate-x-0"
      />
    </SwitchPrimitive.Root>
  );
}

export function RefreshIcon({ spinning }: { spinning: boolean }) {
  return <RefreshCw size={10} aria-hidden="true" className={spinning ? "animate-spin" : undefined} />;
}

export interface PermissionRowProps {
  name: string;
  desc: string;
  granted: boolean;
  loading: boolean;
  first: boolean;
  onGrant: () => void;
}

export function PermissionRow({ name, desc, granted, loading, first, onGrant }: PermissionRowProps) {
  return (
    <div className="hl-perm-row" data-first={first || undefined} data-testid="permission-row" data-granted={granted || undefined}>
      <span className="hl-perm-tile" data-granted={granted || undefined} aria-hidden="true">
        {granted ? <Check size={15} strokeWidth={2.6} /> : <CircleAlert size={15} strokeWidth={2.2} />}
      </span>
      <div className="min-w-0 flex-1">
        <div className="hl-perm-name">
          <span>{name}</span>
          <span className="hl-perm-badge" data-state={loading ? "loading" : granted ? "granted" : "required"}>
            {loading ? "…" : granted ? "Granted" : "Required"}
          </span>
        </div>
        <p className="hl-perm-desc">{desc}</p>
      </div>
      {!granted && (
        <button type="button" className="hl-perm-grant" disabled={loading} onClick={onGrant}>
          Grant
        </button>
      )}
    </div>
  );
}
