import { Button } from "@/components/ui/button";
import { TodayProgress } from "@/features/history/TodayProgress";
import { useTodayFigures } from "@/features/history/useTodayFigures";

// Holds the timer screen's place in the shell until the timer screen lands;
// today's progress already shows here.
export function TimerScreen({ onOpenSettings }: { onOpenSettings: () => void }) {
  const { todaySec, live, rev } = useTodayFigures();
  return (
    <main data-testid="timer-screen" className="hlv2 hl-main flex flex-col gap-3 p-4">
      <h1 className="hl-screen-title">Timer</h1>
      <TodayProgress todaySec={todaySec} live={live} rev={rev} />
      <Button variant="outline" onClick={onOpenSettings}>
        Settings
      </Button>
    </main>
  );
}
