import { useState } from "react";
import "./mood.css";
import { CloseButton, Sheet } from "@/components/ui/modal";
import { MOODS, moodByValue, type Mood } from "./moods";
import { MoodFace } from "./MoodFace";

export { MoodFace } from "./MoodFace";

/** The day's check-in: pick a mood, add a note if you like. */
export function MoodSheet({
  initial,
  onConfirm,
  onSkip,
}: {
  initial: string | null;
  onConfirm: (mood: Mood, note: string) => void;
  onSkip: () => void;
}) {
  const [chosen, setChosen] = useState<Mood>(moodByValue(initial ?? "good").value);
  const [note, setNote] = useState("");
  const row = moodByValue(chosen);
  return (
    <Sheet onClose={onSkip}>
      <div className="hlv2 flex flex-col" data-testid="mood-sheet">
        <div className="flex items-start gap-2 border-b border-[var(--border)] px-4 pt-4 pb-3">
          <div className="flex-1">
            <h2 className="text-[15px] font-bold">How's your day going?</h2>
            <p className="text-[11px] text-[var(--text-muted)]">Kept with today. Only you can see it.</p>
          </div>
          <CloseButton onClose={onSkip} />
        </div>
        <div className="flex flex-col gap-3 p-4">
          <div className="flex flex-col items-center gap-1" data-testid="mood-chosen">
            <MoodFace mood={row} size={92} wobble ring />
            <div className="text-[14px] font-extrabold">{row.label}</div>
            <div className="text-[11px] text-[var(--text-muted)]">{row.hint}</div>
          </div>
          <div className="grid grid-cols-5 gap-1.5" role="radiogroup" aria-label="Today's mood">
            {MOODS.map((m) => {
              const picked = m.value === chosen;
              return (
                <button
                  key={m.value}
                  type="button"
                  role="radio"
                  title={m.label}
                  aria-checked={picked}
                  className="hl-mood-choice"
                  data-picked={picked || undefined}
                  onClick={() => setChosen(m.value)}
                >
                  <MoodFace mood={m} size={34} />
                  <span>{m.label}</span>
                </button>
              );
            })}
          </div>
          <textarea
            className="hlv2-textarea"
            rows={2}
            aria-label="Note"
            placeholder="Add a note (optional) — what's driving the mood?"
            value={note}
            onChange={(e) => setNote(e.target.value)}
          />
          <button type="button" className="hl-plate mt-0 w-full" onClick={() => onConfirm(chosen, note.trim())}>
            Save mood
          </button>
        </div>
      </div>
    </Sheet>
  );
}
