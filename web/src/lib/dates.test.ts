import { describe, expect, it } from "vitest";
import { inTimeZone } from "@/testing/timeZone";
import { dateFromKey, formatCalendarDate, isDateKey, localDateKey, localMidnight, shiftDateKey } from "./dates";
import { formatClock, formatHoursMinutes } from "./duration";
import { parseInstant } from "./instant";

const ZONES = ["UTC", "America/Los_Angeles", "Pacific/Pago_Pago", "Pacific/Kiritimati", "Asia/Kolkata", "Europe/Berlin"];

describe("bare service dates", () => {
  it.each(ZONES)("a YYYY-MM-DD text stays that calendar day in %s", (zone) => {
    inTimeZone(zone);
    expect(formatCalendarDate("2024-03-10")).toBe("Sun, Mar 10");
    expect(formatCalendarDate("2024-12-31")).toBe("Tue, Dec 31");
    const day = dateFromKey("2024-03-10")!;
    expect([day.getFullYear(), day.getMonth(), day.getDate(), day.getHours()]).toEqual([2024, 2, 10, 0]);
    expect(localDateKey(parseInstant("2024-03-10"))).toBe("2024-03-10");
    expect(localDateKey(day)).toBe("2024-03-10");
  });

  it("a full date-time is still an instant", () => {
    inTimeZone("America/Los_Angeles");
    expect(localDateKey(parseInstant("2024-03-10T03:00:00Z"))).toBe("2024-03-09");
    expect(parseInstant("not a date")).toBeNaN();
    expect(parseInstant(null)).toBeNaN();
  });

  it.each([
    ["2024-02-29", true],
    ["2023-02-29", false],
    ["2024-13-01", false],
    ["2024-1-01", false],
    ["2024-01-01T00:00", false],
  ])("%s is a real date: %s", (text, real) => {
    expect(dateFromKey(text) !== null).toBe(real);
    expect(formatCalendarDate(text) === text).toBe(!real);
  });

  it.each([
    ["2024-03-09", true],
    ["20240309", false],
    [" 2024-03-09", false],
    [42, false],
  ])("%j has the date-key shape: %s", (text, shaped) => {
    expect(isDateKey(text)).toBe(shaped);
  });
});

describe("local days", () => {
  it("counts calendar days across a daylight-saving change, not 24-hour steps", () => {
    inTimeZone("America/New_York");
    // 2024-03-10 has 23 hours in New York.
    const afterChange = new Date(2024, 2, 11, 0, 30);
    expect(shiftDateKey(afterChange, -1)).toBe("2024-03-10");
    expect(shiftDateKey(afterChange, -2)).toBe("2024-03-09");
    expect(shiftDateKey(new Date(2024, 2, 10, 23, 30), 1)).toBe("2024-03-11");
    expect(localMidnight(new Date(2024, 2, 10, 12)).getTime()).toBe(new Date(2024, 2, 10).getTime());
  });

  it("writes the local date with padded fields", () => {
    inTimeZone("Asia/Kolkata");
    expect(localDateKey(Date.UTC(2024, 0, 4, 20, 0))).toBe("2024-01-05");
  });
});

describe("durations", () => {
  it.each([
    [0, "0h 00m", "0:00:00"],
    [59, "0h 00m", "0:00:59"],
    [3725, "1h 02m", "1:02:05"],
    [90000, "25h 00m", "25:00:00"],
    [-5, "0h 00m", "0:00:00"],
    [3599.9, "0h 59m", "0:59:59"],
    [Number.NaN, "0h 00m", "0:00:00"],
  ])("%d seconds read %s and %s", (seconds, hm, clock) => {
    expect(formatHoursMinutes(seconds)).toBe(hm);
    expect(formatClock(seconds)).toBe(clock);
  });
});
