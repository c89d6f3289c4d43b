// What the sign-in screen draws while it waits in a real browser: the top
// bar's dot blinks in two steps on the page's beat, and the resting mascot
// blinks without a frame loop, so the screen asks for no animation frames.
// Only the page's fake clock moves time here, but for the hold of the dot.
import { test } from "node:test";
import assert from "node:assert/strict";
import { browserForTests, countFrames, fakeHost, pauseClock } from "./harness.mjs";

let origin;
let browser;
browserForTests((opened) => ({ origin, browser } = opened));

// White (eye) pixels on the mascot's canvas.
function eyeWhites() {
  const canvas = document.querySelector('[data-testid="mascot"] canvas');
  if (!canvas || canvas.width === 0) return 0;
  const { data } = canvas.getContext("2d").getImageData(0, 0, canvas.width, canvas.height);
  let n = 0;
  for (let i = 0; i < data.length; i += 4) if (data[i] > 240 && data[i + 1] > 240 && data[i + 2] > 240 && data[i + 3] > 240) n++;
  return n;
}

async function signInPage() {
  const context = await browser.newContext({ viewport: { width: 420, height: 720 }, colorScheme: "light" });
  const page = await context.newPage();
  const errors = [];
  page.on("pageerror", (e) => errors.push(e.message));
  await page.clock.install();
  await page.addInitScript(fakeHost);
  await page.addInitScript(countFrames);
  await page.goto(`${origin}/`);
  await page.getByTestId("sign-in").waitFor();
  return { context, page, errors };
}

// The dot's animation: its start on the timeline and its play state.
const dotAnimation = (page) =>
  page.evaluate(() => {
    const [blink] = document.querySelector(".hud-meta i").getAnimations();
    return { start: blink.startTime, state: blink.playState };
  });

test("the top bar's dot steps on the page's beat, and again after the window's motion was held", async () => {
  const { context, page, errors } = await signInPage();
  await page.waitForFunction(() => document.querySelector(".hud-meta i").getAnimations()[0]?.startTime === 0);
  assert.deepEqual(await dotAnimation(page), { start: 0, state: "running" });
  await page.evaluate(() => {
    document.hasFocus = () => false;
    window.dispatchEvent(new Event("blur"));
  });
  await page.waitForFunction(() => document.querySelector(".hud-meta i").getAnimations()[0].playState === "paused");
  await page.waitForTimeout(700); // the hold: the animation's own timeline moves on meanwhile
  await page.evaluate(() => {
    document.hasFocus = () => true;
    window.dispatchEvent(new Event("focus"));
  });
  await page.waitForFunction(() => {
    const [blink] = document.querySelector(".hud-meta i").getAnimations();
    return blink.playState === "running" && blink.startTime === 0;
  });
  assert.deepEqual(errors, []);
  await context.close();
});

test("the top bar's dot is lit for the first half of its 1.6 s period and dimmed for the second", async () => {
  const { context, page, errors } = await signInPage();
  const shown = await page.evaluate(() => {
    const dot = document.querySelector(".hud-meta i");
    const [blink] = dot.getAnimations();
    blink.pause();
    const opacities = [];
    for (let t = 0; t < 1600; t += 100) {
      blink.currentTime = t;
      opacities.push(Number(getComputedStyle(dot).opacity));
    }
    return { name: blink.animationName, duration: blink.effect.getTiming().duration, opacities };
  });
  assert.equal(shown.name, "hud-blink");
  assert.equal(shown.duration, 1600);
  assert.deepEqual(shown.opacities, [...Array(8).fill(1), ...Array(8).fill(0.25)]);
  assert.deepEqual(errors, []);
  await context.close();
});

test("the resting sign-in mascot blinks every four seconds and the screen asks for no animation frames", async () => {
  const { context, page, errors } = await signInPage();
  await page.locator("#signin-email").waitFor();
  assert.equal(await page.getByTestId("mascot").getAttribute("data-mood"), "watch");
  // The art loads and its first moves play out.
  await page.clock.runFor(2_000);
  await page.waitForFunction(`(${eyeWhites})() > 100`, null, { timeout: 15000 });
  await page.clock.runFor(3_000);
  await pauseClock(page);
  // Blinks start just after every fourth whole second of the timeline.
  const untilBlink = async () => Math.ceil(await page.evaluate(() => 4000 - ((performance.now() - 2) % 4000)));
  await page.clock.runFor((await untilBlink()) + 300);

  // Up to the next blink, whose eyes are shut from 50 ms to 140 ms in.
  const open = await page.evaluate(eyeWhites);
  const frames = await page.evaluate(() => window.__frames);
  await page.clock.runFor((await untilBlink()) + 80);
  const shut = await page.evaluate(eyeWhites);
  assert.ok(shut < open / 4, `eyes at ${shut} white pixels mid-blink, ${open} open`);
  await page.clock.runFor(200);
  assert.equal(await page.evaluate(eyeWhites), open, "the eyes open again");

  // Two more blinks.
  await page.clock.runFor(8_000);
  assert.equal(await page.evaluate(() => window.__frames), frames, "animation frames ran on the resting screen");
  assert.deepEqual(errors, []);
  await context.close();
});
