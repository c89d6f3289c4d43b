import { describe, expect, it } from "vitest";
import { emailProblem, fieldChars, gazeFor, signInMood, validEmail } from "./email";

const EMPTY = "Enter the email address you use for Tallomer.";
const SPACES = "An email address has no spaces in it.";
const NO_AT = "That isn’t an email address — it needs an @ and the domain after it.";
const AT_FIRST = "Something goes before the @ — the name part of your address.";
const NO_DOMAIN = "That isn’t a whole email address — it needs a domain after the @, like company.com.";

describe("e-mail validation", () => {
  it.each([
    ["ada@example.com", "ada@example.com", null],
    ["  ada@example.com \t", "ada@example.com", null],
    ["a.b+c@mail.example.co.uk", "a.b+c@mail.example.co.uk", null],
    ["", null, EMPTY],
    ["   ", null, EMPTY],
    ["ada @example.com", null, SPACES],
    ["ada@exa mple.com", null, SPACES],
    ["ada.example.com", null, NO_AT],
    ["ada", null, NO_AT],
    ["@example.com", null, AT_FIRST],
    ["ada@example", null, NO_DOMAIN],
    ["ada@", null, NO_DOMAIN],
    ["ada@.example.com", null, NO_DOMAIN],
    ["ada@example.com.", null, NO_DOMAIN],
    ["ada@ex@ample.com", null, NO_DOMAIN],
    [`${"a".repeat(243)}@example.com`, null, NO_DOMAIN],
    [`${"a".repeat(242)}@example.com`, `${"a".repeat(242)}@example.com`, null],
  ])("%j → address %j, problem %j", (text, address, problem) => {
    expect(validEmail(text)).toBe(address);
    expect(emailProblem(text)).toBe(problem);
  });
});

describe("sign-in mascot", () => {
  it.each([
    ["done", { failing: true, problem: true, focused: true }, "win"],
    ["browser", { failing: true, problem: true, focused: true }, "mail"],
    ["email", { failing: true, problem: true, focused: true }, "oops"],
    ["email", { failing: false, problem: true, focused: true }, "confused"],
    ["email", { failing: false, problem: false, focused: true }, "watch"],
    ["email", { failing: false, problem: false, focused: false }, "hello"],
  ] as const)("stage %s with %j is %s", (stage, field, mood) => {
    expect(signInMood(stage, field)).toBe(mood);
  });

  it.each([
    // mood, characters that fit, typed length, gaze
    ["watch", 10, 0, 8],
    ["watch", 10, 5, 50],
    ["watch", 10, 10, 92],
    ["watch", 10, 25, 92],
    ["watch", 56, 1, 10], // 9.5 goes up
    ["watch", 168, 1, 9], // 8.5 goes up
    ["watch", 40, 1, 10], // 10.1 goes down
    ["watch", 0, 3, 50],
    ["watch", -4, 3, 50],
    ["hello", 10, 5, 50],
    ["confused", 10, 10, 50],
  ])("mood %s, %d chars wide, %d typed: gaze %d", (mood, chars, typed, gaze) => {
    expect(gazeFor(mood, chars, typed)).toBe(gaze);
  });

  it.each([
    [24 + 77, 10],
    [24, 0],
    [10, 0],
  ])("a field container %d px wide fits about %d characters", (width, chars) => {
    expect(fieldChars(width)).toBeCloseTo(chars, 9);
  });
});
