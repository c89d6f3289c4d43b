import { describe, expect, it } from "vitest";
import { cutText } from "./text";

const LONE_SURROGATE = /[\uD800-\uDBFF](?![\uDC00-\uDFFF])|(?<![\uD800-\uDBFF])[\uDC00-\uDFFF]/;

describe("cutText", () => {
  it.each([
    ["short text stays", "abc", 5, "abc"],
    ["exact length stays", "abcde", 5, "abcde"],
    ["plain text is cut at the limit", "abcdef", 5, "abcde"],
    ["a pair across the limit is dropped whole", "abcd😀", 5, "abcd"],
    ["a pair inside the limit is kept", "abc😀x", 5, "abc😀"],
    ["emojis only", "😀😀😀", 5, "😀😀"],
    ["a combining mark is its own code point", "e\u0301x", 1, "e"],
    ["a limit of zero", "😀", 0, ""],
    ["a limit of one before a pair", "😀", 1, ""],
  ])("%s", (_name, text, max, expected) => {
    const cut = cutText(text, max);
    expect(cut).toBe(expected);
    expect(cut.length).toBeLessThanOrEqual(max);
    expect(LONE_SURROGATE.test(cut)).toBe(false);
  });
});
