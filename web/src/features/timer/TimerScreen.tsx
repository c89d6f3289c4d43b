import { createContext, useCallback, useContext, useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { ChevronDown, FolderKanban, LoaderCircle, Play, Settings, Square } from "lucide-react";
import { useQueryClient } from "@tanstack/react-query";
import type { Project, Task } from "@/api/endpoints";
import { queryKeys } from "@/api/queries";
import { startErrorText } from "@/api/sections";
import { appVersion } from "@/native/services";
import { useAuthStore } from "@/features/auth/authStore";
import { ClockFace } from "@/features/clock/ClockFace";
import { TodayProgress } from "@/features/history/TodayProgress";
import { useTodayFigure, useTodaySummary } from "@/features/history/useTodayFigures";
import { AwayQuestionDialog } from "@/features/idle/AwayQuestionDialog";
import { checkAway } from "@/features/idle/away";
import { formatClock, formatHoursMinutes } from "@/lib/duration";
import { stopAndCredit } from "@/features/ledger/stopAndCredit";
import { MoodFace, MoodSheet } from "@/features/mood/MoodSheet";
import { hasMoodToday, moodByValue, moodToday, rememberMoodToday, saveMood, type Mood } from "@/features/mood/moods";
import { useSelection } from "@/features/selection/selectionStore";
import { TaskSuggestionCard } from "@/features/suggestions/TaskSuggestionCard";
import { useSuggestionStore, type Suggestion } from "@/features/suggestions/suggestionStore";
import { TaskIcon } from "@/features/tasks/icons";
import { TaskPickerSheet } from "@/features/tasks/TaskPickerSheet";
import { useToast } from "@/features/toast/toast";
import { useAutoHeight } from "@/features/window/useAutoHeight";
import { keepPulsesOnBeat } from "./pulseBeat";
import { StopSessionDialog, type StopSessionDialogProps } from "./StopSessionDialog";
import { startTimer } from "./timerActions";
import { firstName, greeting, initials, selectionPath, totalOnTask, type SeenTotal } from "./timerScreenRules";
import { useTimerStore } from "./timerStore";
import { UpdateBanner } from "@/features/updates/UpdateBanner";

function field(value: { id: string } | null, key: string): string | undefined {
  const v = (value as Record<string, unknown> | null)?.[key];
  return typeof v === "string" ? v : undefined;
}

function startedLine(at: number): string {
  const when = new Date(at);
  const time = when.toLocaleTimeString(undefined, { hour: "numeric", minute: "2-digit" });
  const day = when.toLocaleDateString(undefined, { weekday: "short", month: "short", day: "numeric" });
  return `Session started ${time} · ${day}`;
}

// The parts below follow the running second on their own, so a tick re-renders them and not the screen;
// each picks what it shows, so a figure that moves once a minute renders once a minute.
const TodayFigures = createContext<{ rev: number; now: () => number }>({ rev: 0, now: Date.now });

/** The summary's revision and the screen's clock, for the parts that show today's figures. */
function TodayFiguresSource({ now, children }: { now: () => number; children: ReactNode }) {
  const rev = useTodaySummary(now);
  const value = useMemo(() => ({ rev, now }), [rev, now]);
  return <TodayFigures.Provider value={value}>{children}</TodayFigures.Provider>;
}

const wholeSeconds = (todaySec: number) => todaySec;

function LiveTodayProgress() {
  const { rev, now } = useContext(TodayFigures);
  const todaySec = useTodayFigure(wholeSeconds, now);
  const running = useTimerStore((s) => s.running);
  return <TodayProgress todaySec={todaySec} live={running} rev={rev} />;
}

function TodayCounter() {
  const { now } = useContext(TodayFigures);
  return <b>{useTodayFigure(formatHoursMinutes, now)}</b>;
}

function SessionCounter() {
  const running = useTimerStore((s) => s.running);
  const elapsed = useTimerStore((s) => s.elapsed);
  return <b data-live={running || undefined}>{formatClock(elapsed)}</b>;
}

function TaskTotalCounter({ seen, hasTask }: { seen: SeenTotal | undefined; hasTask: boolean }) {
  const taskTotal = useTimerStore((s) => {
    const total = hasTask ? totalOnTask(seen, s) : null;
    return total === null ? null : formatHoursMinutes(total);
  });
  return <b data-accent={taskTotal !== null || undefined}>{taskTotal ?? "—"}</b>;
}

function LiveClockFace() {
  const running = useTimerStore((s) => s.running);
  const elapsed = useTimerStore((s) => s.elapsed);
  return <ClockFace elapsed={elapsed} running={running} teal="var(--hl-acc)" />;
}

function LiveStopSessionDialog(props: Omit<StopSessionDialogProps, "elapsed">) {
  const elapsed = useTimerStore((s) => s.elapsed);
  return <StopSessionDialog {...props} elapsed={elapsed} />;
}

export function TimerScreen({ onOpenSettings, now = Date.now }: { onOpenSettings: () => void; now?: () => number }) {
  const user = useAuthStore((s) => s.user);
  const selection = useSelection();
  const { selectedWorkspace, selectedProject, selectedTask, selectProject, selectTask } = selection;
  const running = useTimerStore((s) => s.running);
  const timerLoading = useTimerStore((s) => s.loading);
  const anchorMs = useTimerStore((s) => s.anchorMs);
  const elapsedBase = useTimerStore((s) => s.elapsedBase);
  const section = useTimerStore((s) => s.section);
  const queryClient = useQueryClient();
  const toast = useToast();
  // The window's height follows this column, so it must not stretch to the window itself.
  const column = useRef<HTMLElement>(null);
  useAutoHeight(column);
  useEffect(() => keepPulsesOnBeat(), []);

  const [pickerOpen, setPickerOpen] = useState(false);
  const [stopOpen, setStopOpen] = useState(false);
  const [moodOpen, setMoodOpen] = useState(false);
  const [away, setAway] = useState<{ question: string; answer: (yes: boolean) => void } | null>(null);
  const [mood, setMood] = useState<string | null>(() => moodToday(now()));
  const [version, setVersion] = useState("");
  const [totals, setTotals] = useState<Record<string, SeenTotal>>({});
  const startPending = useRef(false);
  const awayAnswer = useRef<((yes: boolean) => void) | null>(null);

  const workspaceId = selectedWorkspace?.id ?? null;
  const projectId = selectedProject?.id ?? null;
  const taskId = selectedTask?.id ?? null;
  const canStart = Boolean(workspaceId && projectId && taskId) && !running;
  const busy = selection.loading || timerLoading;
  const path = selectionPath(
    field(selectedWorkspace, "name") ?? selectedWorkspace?.id,
    selectedProject ? (field(selectedProject, "name") ?? selectedProject.id) : undefined,
    selectedWorkspace !== null,
  );
  const taskTitle = selectedTask ? (field(selectedTask, "title") ?? selectedTask.id) : null;
  const project = selectedProject as Partial<Project> | null;
  const task = selectedTask as Partial<Task> | null;

  // Task totals: keep the last pair the service gave for each task.
  const taskRows = selection.tasks;
  useEffect(() => {
    const row = taskRows.find((t) => t.id === taskId);
    if (!row || row.totalTimeSpent === undefined || row.totalsAt === undefined) return;
    const pair = { total: row.totalTimeSpent, at: row.totalsAt };
    setTotals((seen) =>
      seen[row.id]?.total === pair.total && seen[row.id]?.at === pair.at ? seen : { ...seen, [row.id]: pair },
    );
  }, [taskRows, taskId]);

  // A session that just ended changed the task's total.
  const wasRunning = useRef(running);
  useEffect(() => {
    if (wasRunning.current && !running && user && workspaceId && projectId) {
      void queryClient.invalidateQueries({ queryKey: queryKeys.tasks(workspaceId, projectId) });
    }
    wasRunning.current = running;
  }, [running, user, workspaceId, projectId, queryClient]);

  useEffect(() => {
    appVersion()
      .then((v) => setVersion(typeof v === "string" ? v : ""))
      .catch(() => undefined);
  }, []);

  // An away question still open when the screen goes is answered no.
  useEffect(
    () => () => {
      awayAnswer.current?.(false);
      awayAnswer.current = null;
    },
    [],
  );

  const askAway = useCallback((question: string) => {
    return new Promise<boolean>((resolve) => {
      const answer = (yes: boolean) => {
        awayAnswer.current = null;
        setAway(null);
        resolve(yes);
      };
      awayAnswer.current = answer;
      setAway({ question, answer });
    });
  }, []);

  const awayCheck = useCallback(
    (ws: string) =>
      checkAway(ws, {
        userId: useAuthStore.getState().user?.id ?? null,
        ask: askAway,
        isRunning: () => useTimerStore.getState().running,
      }),
    [askAway],
  );

  const reportStartFailure = useCallback(
    (error: unknown) => {
      const text = startErrorText(error);
      if (text) toast.show(text, "error");
    },
    [toast],
  );

  const startSelected = useCallback(async () => {
    const ids = { ws: selectedWorkspace?.id, project: selectedProject?.id, task: selectedTask?.id };
    if (!ids.ws || !ids.project || !ids.task) return;
    if (!(await awayCheck(ids.ws))) return;
    try {
      await startTimer(ids.ws, ids.project, ids.task);
      toast.show("Timer started", "success");
    } catch (error) {
      reportStartFailure(error);
    }
  }, [awayCheck, reportStartFailure, selectedProject, selectedTask, selectedWorkspace, toast]);

  // A start that waited for the mood sheet runs with the selection as it is after the sheet.
  const [resume, setResume] = useState(0);
  useEffect(() => {
    if (resume === 0) return;
    void startSelected();
    // Runs once per resumed start, with the selection of that render.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [resume]);
  const continuePending = () => {
    if (!startPending.current) return;
    startPending.current = false;
    setResume((n) => n + 1);
  };

  const onStart = () => {
    if (!hasMoodToday(now())) {
      startPending.current = true;
      setMoodOpen(true);
      return;
    }
    void startSelected();
  };

  const onMoodConfirm = (value: Mood, note: string) => {
    setMoodOpen(false);
    if (workspaceId) {
      void saveMood(workspaceId, value, note, now()).then((ok) => {
        if (!ok) toast.show("Your mood could not be saved just now", "warning");
      });
    }
    rememberMoodToday(value, now());
    setMood(value);
    continuePending();
  };

  const onMoodSkip = () => {
    setMoodOpen(false);
    if (!hasMoodToday(now())) {
      rememberMoodToday("okay", now());
      setMood("okay");
    }
    continuePending();
  };

  const acceptSuggestion = async (suggestion: Suggestion) => {
    const ws = selectedWorkspace?.id;
    if (!ws) return;
    const isSwitch = useTimerStore.getState().running;
    const moodSet = hasMoodToday(now());
    if (!isSwitch && moodSet && !(await awayCheck(ws))) return;
    useSuggestionStore.getState().clear();
    if (!useTimerStore.getState().running && !moodSet) {
      selectProject(suggestion.project);
      selectTask(suggestion.task);
      startPending.current = true;
      setMoodOpen(true);
      return;
    }
    const oldProject = selectedProject?.id;
    const options =
      isSwitch && oldProject ? { beforeStart: () => stopAndCredit(ws, oldProject) } : undefined;
    try {
      await startTimer(ws, suggestion.project.id, suggestion.task.id, null, options);
      selectProject(suggestion.project);
      selectTask(suggestion.task);
      toast.show(isSwitch ? `Switched to ${suggestion.task.id}` : "Timer started", "success");
    } catch (error) {
      reportStartFailure(error);
    }
  };

  const onStopSubmit = async (note: string) => {
    if (!workspaceId || !projectId) {
      setStopOpen(false);
      return;
    }
    try {
      await stopAndCredit(workspaceId, projectId, note);
      setStopOpen(false);
      toast.show("Timer stopped", "success");
    } catch (error) {
      toast.show(error instanceof Error && error.message ? error.message : "Failed to stop timer", "error");
    }
  };

  const moodRow = moodByValue(mood);
  const sessionStart = running && anchorMs !== null ? anchorMs - elapsedBase * 1000 : null;
  const hour = new Date(now()).getHours();

  return (
    <TodayFiguresSource now={now}>
      <main ref={column} data-testid="timer-screen" className="hlv2 hl-main hl-timer hl-autofit">
        <UpdateBanner />
        <TaskSuggestionCard onAccept={(s) => void acceptSuggestion(s)} />

        <header className="hl-timer-head">
          {user?.image ? (
            <img src={user.image} alt="" className="hl-avatar" />
          ) : (
            <span className="hl-avatar hl-avatar-plate" aria-hidden="true">
              {initials(user?.name)}
            </span>
          )}
          <div className="min-w-0 flex-1">
            <div className="text-[15px] font-bold">
              {greeting(hour)}, {firstName(user?.name)}
            </div>
            <div className="truncate text-[11px] text-[var(--text-muted)]">{user?.email}</div>
          </div>
          <button
            type="button"
            className="hl-mood-button"
            title={mood ? "Today's mood — tap to change" : "Check in with today's mood"}
            onClick={() => setMoodOpen(true)}
          >
            <MoodFace mood={moodRow} size={18} />
            <span>{mood ? moodRow.label : "Check in"}</span>
          </button>
        </header>

        <LiveTodayProgress />

        <section data-hud="panel" className="hl-timer-panel" data-running={running || undefined}>
          <button
            type="button"
            className="hl-task-row"
            disabled={running}
            title={running ? "Stop the timer to switch tasks" : "Change project & task"}
            onClick={() => setPickerOpen(true)}
          >
            {selectedTask ? (
              <TaskIcon icon={task?.icon} projectColor={project?.color} />
            ) : (
              <span className="hl-task-none" aria-hidden="true">
                <FolderKanban size={16} />
              </span>
            )}
            <span className="min-w-0 flex-1 text-left">
              <span className="block truncate text-[14px] font-semibold">
                {taskTitle ?? <span className="text-[var(--text-muted)]">Choose project & task</span>}
                {running && section && <span className="text-[var(--text-muted)]"> › {section.name}</span>}
              </span>
              <span className="block truncate text-[10.5px] text-[var(--text-muted)]">{path}</span>
            </span>
            {!running && <ChevronDown size={16} className="text-[var(--text-muted)]" aria-hidden="true" />}
          </button>

          <div className="hl-status" data-running={running || undefined}>
            <i aria-hidden="true" />
            {running ? "Tracking" : "Awaiting"}
          </div>

          <LiveClockFace />

          <div className="hl-counters">
            <div>
              <span>Session</span>
              <SessionCounter />
            </div>
            <div>
              <span>Today</span>
              <TodayCounter />
            </div>
            <div>
              <span>Total on task</span>
              <TaskTotalCounter seen={taskId ? totals[taskId] : undefined} hasTask={taskId !== null} />
            </div>
          </div>

          {sessionStart !== null && <p className="hl-started">{startedLine(sessionStart)}</p>}

          <button
            type="button"
            className="hl-plate"
            data-stop={running || undefined}
            disabled={busy || (!running && !canStart)}
            onClick={running ? () => setStopOpen(true) : onStart}
          >
            {busy ? (
              <LoaderCircle size={16} className="animate-spin" aria-hidden="true" />
            ) : running ? (
              <Square size={14} fill="currentColor" aria-hidden="true" />
            ) : (
              <Play size={14} fill="currentColor" aria-hidden="true" />
            )}
            {running ? "Stop timer" : "Start timer"}
          </button>
        </section>

        <footer className="flex justify-end">
          <button type="button" className="hl-icon-button" title="Settings" aria-label="Settings" onClick={onOpenSettings}>
            <Settings size={16} />
          </button>
        </footer>
        <p className="hl-version">
          Tallomer{version ? ` v${version}` : ""}
        </p>
      </main>

      {moodOpen && <MoodSheet initial={mood} onConfirm={onMoodConfirm} onSkip={onMoodSkip} />}
      {away && <AwayQuestionDialog question={away.question} onAnswer={away.answer} />}
      {pickerOpen && <TaskPickerSheet onClose={() => setPickerOpen(false)} />}
      {stopOpen && selectedTask && (
        <LiveStopSessionDialog
          taskIcon={task?.icon}
          projectColor={project?.color}
          taskTitle={`${taskTitle ?? ""}${section ? ` › ${section.name}` : ""}`}
          taskPath={path}
          submitting={timerLoading}
          onSubmit={(note) => void onStopSubmit(note)}
          onCancel={() => {
            if (!useTimerStore.getState().loading) setStopOpen(false);
          }}
        />
      )}
    </TodayFiguresSource>
  );
}
