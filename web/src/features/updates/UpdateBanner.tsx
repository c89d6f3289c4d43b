import { RefreshCw } from "lucide-react";
import { mergeClasses } from "@/lib/classes";
import { useUpdater } from "./useUpdater";

/** The offer of a newer version; nothing at all while there is none. */
export function UpdateBanner() {
  const { update, installing, installAndRelaunch } = useUpdater();
  if (!update) return null;
  return (
    <button
      type="button"
      data-testid="update-banner"
      disabled={installing}
      onClick={() => void installAndRelaunch()}
      className={mergeClasses(
        "flex w-full items-center justify-center gap-2 rounded-lg bg-emerald-500/10 px-3 py-2 text-xs font-medium text-emerald-500 transition-colors hover:bg-emerald-500/20",
        installing && "cursor-default opacity-70",
      )}
    >
      <RefreshCw className={mergeClasses("size-3.5", installing && "animate-spin")} aria-hidden="true" />
      {installing ? "Installing update…" : `Update ${update.version} available — click to restart & install`}
    </button>
  );
}
