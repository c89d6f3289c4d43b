import { useEffect, useRef, useState } from "react";
import { LoaderCircle, Square } from "lucide-react";
import { Button } from "@/components/ui/button";
import { CloseButton, Modal } from "@/components/ui/modal";
import { formatClock } from "@/lib/duration";
import { TaskIcon } from "@/features/tasks/icons";

export interface StopSessionDialogProps {
  taskIcon?: string | null;
  projectColor?: string | null;
  taskTitle: string;
  taskPath: string;
  elapsed: number;
  submitting: boolean;
  onSubmit: (note: string) => void;
  onCancel: () => void;
}

export function StopSessionDialog(props: StopSessionDialogProps) {
  const { taskIcon, projectColor, taskTitle, taskPath, elapsed, submitting, onSubmit, onCancel } = props;
  const [note, setNote] = useState("");
  const noteRef = useRef<HTMLTextAreaElement>(null);
  useEffect(() => noteRef.current?.focus(), []);

  return (
    <Modal onClose={onCancel} className="hlv2">
      <div className="flex flex-col gap-3 p-4" data-testid="stop-dialog">
        <div className="flex items-center gap-2.5">
          <span className="inline-flex size-8 items-center justify-center bg-[#ef44441f] text-[#dc2626]" aria-hidden="true">
            <Square size={13} fill="currentColor" />
          </span>
          <h2 className="flex-1 text-[15px] font-bold">Stop this session?</h2>
          <CloseButton onClose={onCancel} />
        </div>
        <div data-hud="panel" className="px-3 py-2.5">
          <div className="flex items-center gap-2.5">
            <TaskIcon icon={taskIcon} projectColor={projectColor} size={26} radius={8} />
            <div className="min-w-0 flex-1">
              <div className="truncate text-[13px] font-semibold">{taskTitle}</div>
              <div className="truncate text-[10.5px] text-[var(--text-muted)]">{taskPath}</div>
            </div>
          </div>
          <div className="mt-2.5 flex items-center justify-between border-t border-[var(--hl-line)] pt-2">
            <span className="hl-kicker">This session</span>
            <span className="font-mono text-[15px] font-semibold tabular-nums text-[var(--hl-acc)]">{formatClock(elapsed)}</span>
          </div>
        </div>
        <textarea
          ref={noteRef}
          rows={3}
          className="hlv2-textarea"
          aria-label="Session note"
          placeholder="What did you work on? (optional) — kept with this session"
          value={note}
          onChange={(event) => setNote(event.target.value)}
        />
        <button
          type="button"
          className="hl-stop-submit"
          disabled={submitting}
          onClick={() => onSubmit(note.trim())}
        >
          {submitting ? (
            <>
              <LoaderCircle size={15} className="animate-spin" aria-hidden="true" />
              Stopping…
            </>
          ) : (
            "Stop & submit session"
          )}
        </button>
        <Button variant="outline" disabled={submitting} onClick={onCancel}>
          Cancel — keep tracking
        </Button>
      </div>
    </Modal>
  );
}
