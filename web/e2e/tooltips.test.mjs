// The page's tooltips in a real browser: a tip shows where the pointer rests and
// goes when its element moves (a card appears above it), is covered (a dialog
// opens over it) or the pointer leaves the window; meanwhile the element carries
// no title, so the web view has no tooltip of its own to leave behind.
import { test } from "node:test";
import assert from "node:assert/strict";
import { join } from "node:path";
import { artifacts, browserForTests, pauseClock, settled } from "./harness.mjs";
import { runningTimer, signedInHost } from "./signedInHost.mjs";

let origin;
let browser;
browserForTests((opened) => ({ origin, browser } = opened));

async function openTimerScreen(options, { pausedClock = false } = {}) {
  const context = await browser.newContext({ viewport: { width: 420, height: 760 }, colorScheme: "light" });
  const page = await context.newPage();
  const errors = [];
  page.on("pageerror", (e) => errors.push(e.message));
  if (pausedClock) await page.clock.install();
  await page.addInitScript(signedInHost, options);
  await page.goto(`${origin}/`);
  await page.getByTestId("timer-screen").waitFor();
  await page.getByText("Checkout flow").first().waitFor();
  // A tip goes when its element moves by a pixel: rest on nothing before the screen
  // stands still. The clock's canvas taking the drawn clock's place moves what sits below it.
  if (!pausedClock) {
    await page.locator(".hl-cf-anim[data-live]").waitFor();
    await settled(page);
  } else {
    // Only the test moves time on: the steps between pointer and count take none of the tip's delay.
    await pauseClock(page);
  }
  return { context, page, errors };
}

/** Rest the pointer on the element until its tip shows; answers the tip. */
async function restOn(page, target, text) {
  await target.hover();
  const tip = page.getByRole("tooltip");
  await tip.filter({ hasText: text }).waitFor();
  assert.equal(await target.getAttribute("title"), null, "the element holds no title while its tip shows");
  return tip;
}

const deliver = (page, event, payload) =>
  page.evaluate(([e, p]) => window.__TALLOMER_IPC__.deliver({ event: e, payload: p }), [event, payload]);

test("a tip goes when a card appearing above moves its element", async () => {
  const { context, page, errors } = await openTimerScreen({ running: runningTimer("sess_tip") });
  await page.getByText("Tracking").waitFor();
  const previous = page.getByRole("button", { name: "Previous clock design" });
  const tip = await restOn(page, previous, "Previous clock design");
  const before = await previous.boundingBox();
  const tipBox = await tip.boundingBox();
  assert.ok(tipBox.y >= before.y + before.height, "the tip sits below its element");
  await page.screenshot({ path: join(artifacts, "tooltip-shown.png") });

  await deliver(page, "hourloom:window", { app: "Firefox", title: "WEB-21 Fix broken footer links", url: null });
  await page.getByTestId("task-suggestion").waitFor();
  const after = await previous.boundingBox();
  assert.ok(after.y > before.y + 20, `the element moved down (${before.y} → ${after.y})`);
  await tip.waitFor({ state: "detached" });
  await page.screenshot({ path: join(artifacts, "tooltip-after-card.png") });

  // The pointer is still where it was, over nothing titled now: nothing shows again by itself.
  assert.equal(await page.getByRole("tooltip").count(), 0);
  assert.deepEqual(errors, []);
  await context.close();
});

test("an element that slides away from under the pointer before its tip is due gets none", async () => {
  const { context, page, errors } = await openTimerScreen({ running: runningTimer("sess_tip") }, { pausedClock: true });
  await page.getByText("Tracking").waitFor();
  const previous = page.getByRole("button", { name: "Previous clock design" });
  await previous.hover();
  assert.equal(await previous.getAttribute("title"), null);

  await deliver(page, "hourloom:window", { app: "Firefox", title: "WEB-21 Fix broken footer links", url: null });
  await page.getByTestId("task-suggestion").waitFor();
  await page.clock.runFor(2_000);
  assert.equal(await page.getByRole("tooltip").count(), 0);

  // Resting on an element that stays put still shows its tip once the delay has passed.
  const next = page.getByRole("button", { name: "Next clock design" });
  await next.hover();
  assert.equal(await page.getByRole("tooltip").count(), 0);
  await page.clock.runFor(600);
  await page.getByRole("tooltip").filter({ hasText: "Next clock design" }).waitFor();
  assert.deepEqual(errors, []);
  await context.close();
});

test("a tip goes when a dialog opens over its element", async () => {
  const { context, page, errors } = await openTimerScreen();
  const settings = page.getByRole("button", { name: "Settings" });
  const tip = await restOn(page, settings, "Settings");

  await deliver(page, "hourloom:back-from-idle", { workspaceId: "ws_acme", sessionId: "sess_gone", awaySeconds: 1500 });
  await page.getByTestId("idle-return").waitFor();
  await tip.waitFor({ state: "detached" });
  await page.screenshot({ path: join(artifacts, "tooltip-after-dialog.png") });
  assert.deepEqual(errors, []);
  await context.close();
});

test("a tip goes when the pointer leaves the window, and its element has its title back", async () => {
  const { context, page, errors } = await openTimerScreen();
  const change = page.getByRole("button", { name: /Checkout flow/ });
  const tip = await restOn(page, change, "Change project & task");

  await page.mouse.move(210, -20);
  await tip.waitFor({ state: "detached" });
  assert.equal(await change.getAttribute("title"), "Change project & task");
  assert.deepEqual(errors, []);
  await context.close();
});
