import { useCallback, useEffect, useRef, useState, type KeyboardEvent } from "react";
import { keepIdleTime } from "@/api/endpoints";
import { queryKeys } from "@/api/queries";
import { queryClient } from "@/api/queryClient";
import { startErrorText } from "@/api/sections";
import { Button } from "@/components/ui/button";
import { Checkbox } from "@/components/ui/checkbox";
import { Label } from "@/components/ui/label";
import { Modal } from "@/components/ui/modal";
import { RadioGroup, RadioGroupItem } from "@/components/ui/radio-group";
import { formatHoursMinutes } from "@/lib/duration";
import { listenScoped } from "@/native/events";
import { creditKeptIdle } from "@/features/ledger/ledger";
import { hasMoodToday } from "@/features/mood/moods";
import { useSelectionStore } from "@/features/selection/selectionStore";
import { showToast } from "@/features/toast/toast";
import { startTimer } from "@/features/timer/timerActions";
import { useTimerStore } from "@/features/timer/timerStore";
import {
  BACK_FROM_IDLE_EVENT,
  carryOnLabel,
  keepChoices,
  MAX_KEEP_SEC,
  NOTE_MAX,
  readBackFromIdle,
  rememberedIdleStop,
  shownReturn,
  validNote,
  type ShownReturn,
} from "./idleReturn";
import "./idle.css";

export { rememberIdleStop, rememberedIdleStop } from "./idleReturn";

/** Greets the user back after an idle stop and lets them count the away time as work. */
export function IdleReturnDialog({ now = Date.now }: { now?: () => number }) {
  const [shown, setShown] = useState<ShownReturn | null>(null);
  const [carryOn, setCarryOn] = useState(false);
  const [busy, setBusy] = useState(false);
  const [workStep, setWorkStep] = useState(false);
  const [note, setNote] = useState("");
  const [amount, setAmount] = useState<number | null>(null);
  const [error, setError] = useState<string | null>(null);
  const busyRef = useRef(false);
  // Raised by every back-from-idle event; a submit acts on the dialog only while it is still the one shown.
  const eventNo = useRef(0);
  const noteField = useRef<HTMLInputElement>(null);

  useEffect(
    () =>
      listenScoped(BACK_FROM_IDLE_EVENT, ({ payload }) => {
        const event = readBackFromIdle(payload);
        if (!event || useTimerStore.getState().running) return;
        const next = shownReturn(event, rememberedIdleStop(), hasMoodToday(now()));
        eventNo.current++;
        setShown(next);
        setCarryOn(next.matched);
        setWorkStep(false);
        setNote("");
        setAmount(null);
        setError(null);
      }),
    [now],
  );

  useEffect(() => {
    if (workStep) noteField.current?.focus();
  }, [workStep]);

  const submit = useCallback(
    async (request: { seconds: number; note: string } | null) => {
      if (!shown || busyRef.current) return;
      const mine = eventNo.current;
      const current = () => eventNo.current === mine;
      busyRef.current = true;
      setBusy(true);
      setError(null);
      try {
        if (request) {
          try {
            const kept = await keepIdleTime(shown.workspaceId, shown.sessionId, request.seconds, request.note);
            const keptSeconds = Number(kept?.keptSeconds) || 0;
            creditKeptIdle(keptSeconds, kept?.endedAt ?? null, now());
            // The kept time now counts on its task: the task totals of the workspace are out of date.
            void queryClient.invalidateQueries({ queryKey: queryKeys.tasks(shown.workspaceId, null).slice(0, 2) });
            showToast(`Counted ${formatHoursMinutes(keptSeconds)} as work`, "success");
          } catch (failure) {
            if (current()) setError(failure instanceof Error && failure.message ? failure.message : "Something went wrong.");
            return;
          }
          // A newer return replaced this dialog while the request ran: the one now shown decides about restarting.
          if (!current()) return;
        }
        const { workspace, project, task, section } = shown;
        if (carryOn && workspace && project && task && !useTimerStore.getState().running) {
          try {
            await startTimer(workspace.id, project.id, task.id, section?.id ?? null);
            const selection = useSelectionStore.getState();
            if (selection.selectedWorkspace?.id !== workspace.id) selection.selectWorkspace(workspace);
            useSelectionStore.getState().selectProject(project);
            useSelectionStore.getState().selectTask(task);
          } catch (failure) {
            const text = startErrorText(failure);
            if (text) showToast(text, "error");
          }
        }
        if (current()) setShown(null);
      } finally {
        busyRef.current = false;
        setBusy(false);
      }
    },
    [carryOn, now, shown],
  );

  if (!shown) return null;

  const choices = keepChoices(shown.awaySeconds);
  const trimmedNote = note.trim();
  const goodNote = validNote(note);
  const request = goodNote !== null && amount !== null ? { seconds: amount, note: goodNote } : null;
  const onNoteKey = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key !== "Enter") return;
    event.preventDefault();
    if (request && !busy) void submit(request);
  };

  return (
    <Modal className="hlv2">
      <div data-testid="idle-return" className="hl-idle">
        <h2 className="hl-idle-title">Welcome back. You were away {formatHoursMinutes(shown.awaySeconds)}.</h2>
        {!workStep ? (
          <p className="hl-idle-text">
            The timer stopped after ten idle minutes. Was that time work, like a meeting or a call, or a break?
            {choices.length === 0 && " Under a minute away: there is nothing to count."}
          </p>
        ) : (
          <div className="hl-idle-work">
            <Label htmlFor="idle-work-note" className="hl-idle-label">
              What was it?
            </Label>
            <input
              id="idle-work-note"
              ref={noteField}
              className="hlv2-input"
              maxLength={NOTE_MAX}
              placeholder="e.g. Sprint planning call"
              value={note}
              onChange={(e) => setNote(e.target.value)}
              onKeyDown={onNoteKey}
            />
            {trimmedNote !== "" && goodNote === null && <p className="hl-idle-hint">At least 3 characters.</p>}
            <span className="hl-idle-label" id="idle-keep-label">
              How much was work?
            </span>
            <RadioGroup
              aria-label="How much was work"
              className="hl-idle-choices"
              value={amount === null ? "" : String(amount)}
              onValueChange={(v) => setAmount(Number(v))}
            >
              {choices.map((seconds) => (
                <label key={seconds} htmlFor={`idle-keep-${seconds}`} className="hl-idle-choice">
                  <RadioGroupItem id={`idle-keep-${seconds}`} value={String(seconds)} />
                  <span>{formatHoursMinutes(seconds)}</span>
                </label>
              ))}
            </RadioGroup>
            {shown.awaySeconds > MAX_KEEP_SEC && <p className="hl-idle-hint">At most 2 hours can be counted as work.</p>}
            <p className="hl-idle-hint">Shown as added after an idle stop, with your note.</p>
            {error !== null && (
              <p role="alert" className="hl-idle-error">
                Couldn't count that time: {error}
              </p>
            )}
          </div>
        )}
        {shown.task && (
          <label htmlFor="idle-carry-on" className="hl-idle-carry">
            <Checkbox id="idle-carry-on" checked={carryOn} disabled={busy} onCheckedChange={(v) => setCarryOn(v === true)} />
            <span>{carryOnLabel(shown.task.id, shown.section)}</span>
          </label>
        )}
        <div className="hl-idle-buttons">
          {!workStep ? (
            <>
              <Button disabled={busy || choices.length === 0} onClick={() => setWorkStep(true)}>
                It was work
              </Button>
              <Button variant="outline" disabled={busy} onClick={() => void submit(null)}>
                It was a break
              </Button>
            </>
          ) : (
            <>
              <Button
                variant="outline"
                disabled={busy}
                onClick={() => {
                  setWorkStep(false);
                  setError(null);
                }}
              >
                Back
              </Button>
              <Button disabled={busy || request === null} onClick={() => request && void submit(request)}>
                {amount === null ? "Count as work" : `Count ${formatHoursMinutes(amount)}`}
              </Button>
            </>
          )}
        </div>
      </div>
    </Modal>
  );
}
