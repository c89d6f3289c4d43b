// The tracking screen's pulses in a real browser: they step on one shared beat
// with the per-second tick (so software rendering draws one frame for all of
// them), stay on it after the window's motion was held, and the status dot
// keeps its place while its square pulses in an absolute box of its own.
import { test } from "node:test";
import assert from "node:assert/strict";
import { browserForTests } from "./harness.mjs";
import { runningTimer, signedInHost } from "./signedInHost.mjs";

let origin;
let browser;
browserForTests((opened) => ({ origin, browser } = opened));

// Every stepped pulse on the page: its keyframes, start on the timeline and play state.
const pulses = (page) =>
  page.evaluate(() =>
    document
      .getAnimations()
      .filter((a) => a.effect.getKeyframes().some((k) => /^step(s\(|-start|-end)/.test(String(k.easing))))
      .map((a) => ({ name: a.animationName, start: a.startTime, state: a.playState, target: a.effect.target.className || a.effect.target.parentElement.className })),
  );

test("the tracking screen's pulses and its second tick keep one beat", async () => {
  const context = await browser.newContext({ viewport: { width: 420, height: 760 } });
  const page = await context.newPage();
  const errors = [];
  page.on("pageerror", (e) => errors.push(e.message));
  await page.addInitScript(signedInHost, { running: runningTimer("sess_beat") });
  await page.goto(`${origin}/`);
  await page.getByText("Tracking").waitFor();
  await page.locator(".hl-rail i[data-head]").waitFor();

  const started = await pulses(page);
  assert.deepEqual(started.map((p) => p.name).sort(), ["hl-head", "hl-pulse"], JSON.stringify(started));
  for (const pulse of started) assert.deepEqual([pulse.name, pulse.start, pulse.state], [pulse.name, 0, "running"]);

  // Held while the window was away, then resumed: back on the beat, not shifted by the hold.
  await page.evaluate(() => document.documentElement.setAttribute("data-motion", "paused"));
  await page.waitForTimeout(700);
  assert.deepEqual((await pulses(page)).map((p) => p.state), ["paused", "paused"]);
  await page.evaluate(() => document.documentElement.removeAttribute("data-motion"));
  await page.waitForFunction(() =>
    document
      .getAnimations()
      .filter((a) => a.effect.getKeyframes().some((k) => /^step(s\(|-start|-end)/.test(String(k.easing))))
      .every((a) => a.playState === "running" && a.startTime === 0),
  );

  // The session figure changes just after the timeline's whole seconds, where the pulses step.
  const phases = await page.evaluate(
    () =>
      new Promise((resolve) => {
        const seen = [];
        const counter = document.querySelector(".hl-counters b[data-live]");
        const observer = new MutationObserver(() => {
          seen.push(performance.now() % 1000);
          if (seen.length === 3) {
            observer.disconnect();
            resolve(seen);
          }
        });
        observer.observe(counter, { childList: true, characterData: true, subtree: true });
      }),
  );
  for (const phase of phases) assert.ok(phase >= 0 && phase < 60, `tick at ${phase.toFixed(1)} ms past the second: ${phases}`);
  assert.deepEqual(errors, []);
  await context.close();
});

test("the status dot keeps its place beside the word while its square pulses in a box of its own", async () => {
  const context = await browser.newContext({ viewport: { width: 420, height: 760 } });
  const page = await context.newPage();
  await page.addInitScript(signedInHost, { running: runningTimer("sess_dot") });
  await page.goto(`${origin}/`);
  await page.getByText("Tracking").waitFor();
  const box = await page.evaluate(() => {
    const status = document.querySelector(".hl-status");
    const dot = status.querySelector("i").getBoundingClientRect();
    const range = document.createRange();
    range.selectNodeContents(status.lastChild);
    const word = range.getBoundingClientRect();
    const line = status.getBoundingClientRect();
    return { dot: [dot.width, dot.height], gap: word.left - dot.right, left: dot.left - line.left, middle: dot.top + dot.height / 2 - (line.top + line.height / 2), pulsing: getComputedStyle(status.querySelector("i"), "::before").position };
  });
  assert.deepEqual(box.dot, [6, 6]);
  assert.equal(box.left, 0);
  assert.ok(Math.abs(box.gap - 7) < 0.5, `gap ${box.gap}`);
  assert.ok(Math.abs(box.middle) < 0.5, `off the middle by ${box.middle}`);
  // The pulsing square is an absolute box: a pulsing flex item of the inline status repaints the whole line at each step.
  assert.equal(box.pulsing, "absolute");
  await context.close();
});
