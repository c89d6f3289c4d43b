import { X } from "lucide-react";
import { Button } from "@/components/ui/button";
import { useSuggestionStore, type Suggestion } from "./suggestionStore";

export function TaskSuggestionCard({ onAccept }: { onAccept: (suggestion: Suggestion) => void }) {
  const suggestion = useSuggestionStore((s) => s.suggestion);
  const dismiss = useSuggestionStore((s) => s.dismiss);
  if (!suggestion) return null;
  const line = `${suggestion.task.id} · ${suggestion.task.title}`;
  return (
    <div data-hud="panel" data-testid="task-suggestion" className="hl-suggest mt-2.5 flex items-center gap-2.5 px-3 py-2.5">
      <div className="min-w-0 flex-1">
        <div className="hl-kicker">{suggestion.kind === "switch" ? "Looks like you moved on to" : "On your screen"}</div>
        <div className="truncate text-[13px] font-semibold" title={line}>
          {line}
        </div>
      </div>
      <Button size="sm" onClick={() => onAccept(suggestion)}>
        {suggestion.kind === "switch" ? "Switch" : "Start"}
      </Button>
      <Button variant="ghost" size="icon" className="size-7" aria-label="Not now" title="Not now" onClick={dismiss}>
        <X />
      </Button>
    </div>
  );
}
