// The tracking screen's pulses in a real browser: they step on one shared beat
// with the per-second tick (so software rendering draws one frame for all of
// them), stay on it after the window's motion was held, and the status dot
// keeps its place while its square pulses in an absolute box of its own.
import { test } from "node:test";
import assert from "node:assert/strict";
import { browserForTests, pauseClock } from "./harness.mjs";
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
  await page.clock.install();
  await page.addInitScript(signedInHost, { running: runningTimer("sess_beat") });
  await page.goto(`${origin}/`);
  await page.getByText("Tracking").waitFor();
  await page.locator(".hl-rail i[data-head]").waitFor();

  const started = await pulses(page);
  assert.deepEqual(started.map((p) => p.name).sort(), ["hl-head", "hl-pulse"], JSON.stringify(started));
  for (const pulse of started) assert.deepEqual([pulse.name, pulse.start, pulse.state], [pulse.name, 0, "running"]);

  // Held while the window was away, then resumed: back on the beat, not shifted by the hold.
  await page.evaluate(() => document.documentElement.setAttribute("data-motion", "paused"));
  await page.waitForFunction(() =>
    document
      .getAnimations()
      .filter((a) => a.effect.getKeyframes().some((k) => /^step(s\(|-start|-end)/.test(String(k.easing))))
      .every((a) => a.playState === "paused"),
  );
  assert.deepEqual((await pulses(page)).map((p) => p.state), ["paused", "paused"]);
  await page.waitForTimeout(700); // the hold: the animations' own timeline moves on meanwhile
  await page.evaluate(() => document.documentElement.removeAttribute("data-motion"));
  await page.waitForFunction(() =>
    document
      .getAnimations()
      .filter((a) => a.effect.getKeyframes().some((k) => /^step(s\(|-start|-end)/.test(String(k.easing))))
      .every((a) => a.playState === "running" && a.startTime === 0),
  );

  // The session figure changes at the timeline's whole seconds, where the pulses step:
  // not before the second, and within a few milliseconds after it. Only runFor moves time here.
  await pauseClock(page);
  const figure = () => page.locator(".hl-counters b[data-live]").textContent();
  const phase = () => page.evaluate(() => performance.now() % 1000);
  const pastTheSecond = async () => page.clock.runFor(Math.ceil(1000 - (await phase())) + 10);
  // The pause moved the clock off the beat; the next tick is back on it.
  await pastTheSecond();
  const steps = [];
  for (let tick = 0; tick < 3; tick++) {
    const shown = await figure();
    await page.clock.runFor(Math.floor(999 - (await phase())));
    assert.equal(await figure(), shown, `changed ${(await phase()).toFixed(1)} ms into the second`);
    await pastTheSecond();
    // The page renders in its own time once the tick has fired; wait for that, not for a clock.
    let now = await figure();
    for (const until = Date.now() + 10_000; now === shown && Date.now() < until; now = await figure()) await new Promise((r) => setTimeout(r, 10));
    steps.push([shown, now]);
  }
  assert.deepEqual(
    steps.slice(1).map(([before]) => before),
    steps.slice(0, -1).map(([, after]) => after),
    `one step a second: ${JSON.stringify(steps)}`,
  );
  assert.equal(new Set(steps.flat()).size, 4, `one step a second: ${JSON.stringify(steps)}`);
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
