import { CalendarRange, Flame, Target, Zap } from "lucide-react";
import { memo, useEffect, useMemo, useState } from "react";
import { formatHoursMinutes } from "@/lib/duration";
import {
  DAILY_GOAL_SEC,
  historyXp,
  levelOf,
  RAIL_CELLS,
  rankTitle,
  readDayHistory,
  recordTodayInHistory,
  streakDays,
  WEEK_GOAL_SEC,
  weekSeconds,
  type DayHistory,
} from "./dayHistory";

const clamp01 = (x: number) => Math.min(1, Math.max(0, x));

export interface TodayProgressProps {
  todaySec: number;
  live: boolean;
  rev?: number;
  now?: () => number;
}

export function TodayProgress({ todaySec, live, rev = 0, now = Date.now }: TodayProgressProps) {
  const [history, setHistory] = useState<DayHistory>(() => readDayHistory());
  const minute = Math.floor(todaySec / 60);

  useEffect(() => {
    if (rev !== 0) setHistory(readDayHistory());
  }, [rev]);
  useEffect(() => {
    setHistory(recordTodayInHistory(minute * 60, now()));
    // Only whole minutes are recorded; the clock is fixed for the mount.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [minute]);

  const { level, into, span, streak } = useMemo(() => {
    const at = now();
    return { ...levelOf(historyXp(history)), streak: streakDays(history, at) };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [history]);

  const goal = clamp01(todaySec / DAILY_GOAL_SEC);
  const week = weekSeconds(history, todaySec, now());
  // What the panel shows, so that a second that changes none of it draws nothing.
  return (
    <ProgressPanel
      today={formatHoursMinutes(todaySec)}
      goalPercent={Math.round(goal * 100)}
      lit={Math.round(goal * RAIL_CELLS)}
      reached={goal >= 1}
      live={live}
      week={formatHoursMinutes(week)}
      weekPercent={Math.round(clamp01(week / WEEK_GOAL_SEC) * 100)}
      level={level}
      into={into}
      span={span}
      streak={streak}
    />
  );
}

interface ProgressPanelProps {
  today: string;
  goalPercent: number;
  lit: number;
  reached: boolean;
  live: boolean;
  week: string;
  weekPercent: number;
  level: number;
  into: number;
  span: number;
  streak: number;
}

const ProgressPanel = memo(function ProgressPanel({
  today,
  goalPercent,
  lit,
  reached,
  live,
  week,
  weekPercent,
  level,
  into,
  span,
  streak,
}: ProgressPanelProps) {
  const head = Math.min(lit, RAIL_CELLS - 1);
  return (
    <section
      className="hl-mission"
      data-hud="panel"
      data-done={reached || undefined}
      aria-label="Today's progress"
      title="Counted from what this device tracked. Your timesheet in the web app is the full record."
    >
      <div className="hl-mission-top">
        <span className="hl-rank">
          <i>LVL</i>
          <b>{String(level).padStart(2, "0")}</b>
          <span>{rankTitle(level)}</span>
        </span>
        <span className="hl-streak" data-on={streak > 0 || undefined}>
          <Flame aria-hidden="true" />
          <b>{streak}</b> day streak
        </span>
      </div>
      <div className="hl-goal">
        <span className="hl-goal-label">
          <Target aria-hidden="true" />
          {reached ? "Daily goal reached" : "Daily goal"}
        </span>
        <span className="hl-goal-read">
          <b>{today}</b> / {formatHoursMinutes(DAILY_GOAL_SEC)}
        </span>
      </div>
      <div
        className="hl-rail"
        role="progressbar"
        aria-label="Daily goal"
        aria-valuemin={0}
        aria-valuemax={100}
        aria-valuenow={goalPercent}
      >
        {Array.from({ length: RAIL_CELLS }, (_, i) => (
          <i key={i} data-lit={i < lit || undefined} data-head={(live && i === head) || undefined} />
        ))}
      </div>
      <div className="hl-week">
        <CalendarRange aria-hidden="true" />
        Week
        <span className="hl-xp-bar">
          <i style={{ width: `${weekPercent}%` }} />
        </span>
        <span className="hl-xp-read">
          <b>{week}</b> / {formatHoursMinutes(WEEK_GOAL_SEC)}
        </span>
      </div>
      <div className="hl-xp">
        <Zap aria-hidden="true" />
        <span className="hl-xp-bar">
          <i style={{ width: `${Math.round((into / span) * 100)}%` }} />
        </span>
        <span className="hl-xp-read">
          {into} / {span} XP
        </span>
      </div>
    </section>
  );
});
