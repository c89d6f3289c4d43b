import { render, screen } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { inTimeZone } from "@/testing/timeZone";
import { DAY_HISTORY_KEY } from "./dayHistory";
import { TodayProgress } from "./TodayProgress";

const NOW = () => new Date(2024, 4, 15, 16).getTime(); // a Wednesday

function mount(todaySec: number, live = false) {
  inTimeZone("Europe/Berlin");
  return render(<TodayProgress todaySec={todaySec} live={live} now={NOW} />);
}
const panel = () => screen.getByLabelText("Today's progress");
const cells = () => [...panel().querySelectorAll(".hl-rail i")];

describe("TodayProgress", () => {
  it("half the daily goal lights half the rail, with the live head after the lit cells", () => {
    mount(14400, true);
    expect(cells().filter((c) => c.hasAttribute("data-lit"))).toHaveLength(8);
    expect(cells().findIndex((c) => c.hasAttribute("data-head"))).toBe(8);
    expect(panel().querySelector(".hl-goal")?.textContent).toBe("Daily goal4h 00m / 8h 00m");
    expect(screen.getByRole("progressbar", { name: "Daily goal" }).getAttribute("aria-valuenow")).toBe("50");
    expect(panel().hasAttribute("data-done")).toBe(false);
  });

  it("a reached goal lights every cell and says so", () => {
    mount(30000);
    expect(cells().filter((c) => c.hasAttribute("data-lit"))).toHaveLength(16);
    expect(cells().some((c) => c.hasAttribute("data-head"))).toBe(false);
    expect(screen.getByText("Daily goal reached")).toBeTruthy();
    expect(panel().hasAttribute("data-done")).toBe(true);
  });

  it("records today's whole minutes and shows level, streak, week and XP from the history", () => {
    localStorage.setItem(
      DAY_HISTORY_KEY,
      JSON.stringify({ "2024-05-14": 3600, "2024-05-13": 3600, "2024-05-12": 7200, "2024-05-10": 900 }),
    );
    mount(1799);
    expect(JSON.parse(localStorage.getItem(DAY_HISTORY_KEY)!)["2024-05-15"]).toBe(1740);
    // 3600 + 3600 + 7200 + 900 + 1740 = 17040 s = 284 XP: level 2, 164 of 240.
    expect(panel().querySelector(".hl-rank")?.textContent).toBe("LVL02Rookie");
    expect(panel().querySelector(".hl-xp .hl-xp-read")?.textContent).toBe("164 / 240 XP");
    expect(panel().querySelector(".hl-streak")?.textContent).toBe("4 day streak");
    expect(panel().querySelector(".hl-week .hl-xp-read")?.textContent).toBe("2h 29m / 40h 00m");
  });
});
