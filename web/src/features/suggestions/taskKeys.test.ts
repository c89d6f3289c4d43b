import { describe, expect, it } from "vitest";
import { candidateTaskKeys, extractTaskKeys } from "./taskKeys";

describe("extractTaskKeys", () => {
  it.each([
    ["Fixing abc-42 and ABC-042", ["ABC-42"]],
    // the prefix takes in the letter before it, so no ABC key comes out
    ["xABC-12", ["XABC-12"]],
    ["ABC-12x", []],
    ["A-12", []],
    ["ABC-1234567890", []],
    ["ABCDEFGHIJK-1", []],
    ["ABCDEFGHIJ-1 (10-char prefix)", ["ABCDEFGHIJ-1"]],
    ["1AB-3 / web-7, WEB-7.", ["WEB-7"]],
    ["", []],
  ])("%j gives %j", (text, keys) => {
    expect(extractTaskKeys(text)).toEqual(keys);
  });

  it("scans only the first 4000 characters and takes at most 10 keys", () => {
    expect(extractTaskKeys(`${" ".repeat(3997)}AB-1`)).toEqual([]);
    expect(extractTaskKeys(`${" ".repeat(3996)}AB-1`)).toEqual(["AB-1"]);
    const eleven = Array.from({ length: 11 }, (_, i) => `KEY-${i + 1}`).join(" ");
    expect(extractTaskKeys(eleven)).toHaveLength(10);
    expect(extractTaskKeys(eleven)).not.toContain("KEY-11");
  });
});

describe("candidateTaskKeys", () => {
  const projects = ["ABC", "xy"];
  it.each([
    ["keys of known projects, in order", { app: "Code", title: "XY-7 / QQ-9 / ABC-3" }, null, ["XY-7", "ABC-3"]],
    ["address keys first, each once", { app: "Arc", title: "ABC-3 ABC-5", url: "https://x.test/browse/abc-5" }, null, ["ABC-5", "ABC-3"]],
    ["the selected task left out", { app: "Code", title: "ABC-3 ABC-4" }, "abc-3", ["ABC-4"]],
    ["nothing from the app's own windows", { app: "TALLOMER Helper", title: "ABC-3" }, null, []],
    ["no address counts as empty", { app: "Code", title: "ABC-8", url: null }, null, ["ABC-8"]],
  ])("%s", (_, window, selected, keys) => {
    expect(candidateTaskKeys(window, projects, selected)).toEqual(keys);
  });
});
