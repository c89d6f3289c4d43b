import { describe, expect, it } from "vitest";
import { inTimeZone } from "@/testing/timeZone";
import { formatReleaseDate, parseReleases, splitNotes } from "./releaseNotes";

describe("parseReleases", () => {
  it.each([
    ["an array, kept as it is", '[{"version":"0.9.7","date":"2026-03-05","notes":"- a"},{"version":"0.9.6"}]', [
      { version: "0.9.7", date: "2026-03-05", notes: "- a" },
      { version: "0.9.6" },
    ]],
    ["an empty array", "[]", []],
    ["an object", '{"version":"0.9.7"}', []],
    ["a number", "42", []],
    ["null", "null", []],
  ])("%s", (_name, text, expected) => {
    expect(parseReleases(text)).toEqual(expected);
  });

  it.each(["", "[", "not json", "<html>404</html>"])("throws on invalid JSON %j", (text) => {
    expect(() => parseReleases(text)).toThrow();
  });
});

describe("splitNotes", () => {
  it("drops one leading marker with its spaces, trims, and skips empty lines", () => {
    expect(splitNotes("- Dash item\n•  Bullet item\n\n  - indented dash\r")).toEqual([
      "Dash item",
      "Bullet item",
      "- indented dash",
    ]);
  });

  it.each([
    ["plain lines", "One\nTwo", ["One", "Two"]],
    ["a double marker keeps the second", "- - x", ["- x"]],
    ["a marker alone", "-\n•", []],
    ["only whitespace", "  \n\t", []],
    ["not a text", 42, []],
    ["missing", undefined, []],
  ])("%s", (_name, notes, expected) => {
    expect(splitNotes(notes)).toEqual(expected);
  });
});

describe("formatReleaseDate", () => {
  it.each([
    ["a date-time", "2026-03-05T12:00:00Z", "Mar 5, 2026"],
    ["a bare date, in UTC", "2026-03-05", "Mar 5, 2026"],
    ["unreadable", "soon", ""],
    ["empty", "", ""],
    ["not a text", 20260305, ""],
  ])("%s", (_name, text, expected) => {
    inTimeZone("UTC");
    expect(formatReleaseDate(text)).toBe(expected);
  });

  it("shows a bare date one day earlier west of UTC", () => {
    inTimeZone("America/New_York");
    expect(formatReleaseDate("2026-03-05")).toBe("Mar 4, 2026");
    expect(formatReleaseDate("2026-03-05T12:00:00Z")).toBe("Mar 5, 2026");
  });
});
