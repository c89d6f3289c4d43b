// A tracking page that is hidden (its window minimised) on a fast-forwarded
// clock: only the live socket may wake it often; the screen's ticks and the
// tray title stop until it shows again, the host ticking the title meanwhile.
import { test } from "node:test";
import assert from "node:assert/strict";
import { browserForTests, pauseClock } from "./harness.mjs";
import { runningTimer, signedInHost } from "./signedInHost.mjs";

let origin;
let browser;
browserForTests((opened) => ({ origin, browser } = opened));

const RUNNING = runningTimer("sess_hidden");

// Counts every timer and frame callback by kind and delay; a socket that opens
// and stays silent keeps reconnects out of the count.
function countWakeups() {
  const ipc = window.__TALLOMER_IPC__;
  const invoke = ipc.invoke.bind(ipc);
  ipc.invoke = (cmd, args) =>
    cmd === "api_request" && String(args?.path).endsWith("/time/ws-ticket")
      ? Promise.resolve({ status: 200, body: JSON.stringify({ data: { ticket: "t" } }) })
      : invoke(cmd, args);
  const fired = (window.__wakeups = []);
  const wrap = (name) => {
    const original = window[name].bind(window);
    window[name] = (callback, delay, ...rest) =>
      original(
        (...args) => {
          fired.push(`${name} ${delay ?? ""}`.trim());
          return typeof callback === "function" ? callback(...args) : undefined;
        },
        delay,
        ...rest,
      );
  };
  wrap("setTimeout");
  wrap("setInterval");
  wrap("requestAnimationFrame");
  window.WebSocket = class {
    constructor() {
      this.readyState = 1;
      this.onmessage = this.onclose = this.onerror = null;
    }
    send() {}
    close() {}
  };
}

// Shown or hidden; a shown window that lost the focus to another app is `focused: false`.
function seenAs({ visible, focused }) {
  Object.defineProperty(document, "visibilityState", { configurable: true, get: () => (visible ? "visible" : "hidden") });
  Object.defineProperty(document, "hidden", { configurable: true, get: () => !visible });
  document.hasFocus = () => focused;
  document.dispatchEvent(new Event("visibilitychange"));
  window.dispatchEvent(new Event(focused ? "focus" : "blur"));
}

async function setShown(page, shown, focused = shown) {
  await page.evaluate(seenAs, { visible: shown, focused });
}

// Runs the fake clock until the page's animations (the tracking clock and the
// day's mood face) have loaded: their files and renderer arrive in real time, and
// one that lands while the page is hidden changes its layout then. The bound only
// ends a wait that would hang.
async function untilAnimationsLive(page) {
  const live = () =>
    document.querySelector('[data-testid="clock-canvas"][data-live="true"]') !== null &&
    document.querySelector('[data-testid="mood-face"]:not([data-live])') === null;
  const until = Date.now() + 60_000;
  while (!(await page.evaluate(live)) && Date.now() < until) {
    await page.clock.runFor(500);
    await page.waitForFunction(live, null, { timeout: 250 }).catch(() => undefined);
  }
  assert.ok(await page.evaluate(live), "the page's animations loaded");
}

// Opens the tracking page, hides it for `minutes` of fake time and answers
// what woke it meanwhile and which commands it sent. `fromStart` makes the
// page inactive before anything on it loads; `visible` keeps it shown but unfocused;
// `lateFonts` holds the page's fonts back until it is hidden, as a slow disk does.
async function hiddenFor(minutes, { fromStart = false, visible = false, lateFonts = false } = {}) {
  const context = await browser.newContext({ viewport: { width: 420, height: 760 } });
  const page = await context.newPage();
  const errors = [];
  page.on("pageerror", (e) => errors.push(e.message));
  await page.clock.install();
  await page.addInitScript(signedInHost, { running: RUNNING });
  await page.addInitScript(countWakeups);
  if (fromStart) await page.addInitScript(seenAs, { visible, focused: false });
  let releaseFonts = () => undefined;
  if (lateFonts) {
    const released = new Promise((resolve) => (releaseFonts = resolve));
    await page.route(/\.woff2$/, (route) => released.then(() => route.continue()));
  }
  await page.goto(`${origin}/`);
  await page.getByText("Tracking").waitFor();
  await pauseClock(page);
  await untilAnimationsLive(page);
  if (!fromStart) await page.clock.runFor(5_000);

  await setShown(page, visible, false);
  const handedOver = await page.evaluate(() => window.__testCalls.filter((c) => c.cmd === "tick_tray_title").map((c) => c.args));
  await page.clock.runFor(1_000);
  await page.evaluate(() => {
    window.__wakeups.length = 0;
    window.__testCalls.length = 0;
  });
  releaseFonts();
  if (lateFonts) await page.evaluate(() => document.fonts.ready);
  for (let s = 0; s < minutes * 60; s += 10) await page.clock.runFor(10_000);
  const hidden = await page.evaluate(() => ({ wakeups: [...window.__wakeups], calls: window.__testCalls.map((c) => c.cmd) }));

  // The socket's watchdog and its reconnects (this stand-in host has no tickets) by name.
  const count = new Map();
  for (const wakeup of hidden.wakeups) {
    const delay = Number(wakeup.split(" ")[1]);
    const kind = wakeup.startsWith("setTimeout") && delay >= 15_000 && delay < 15_500 ? "socket reconnect" : wakeup;
    count.set(kind, (count.get(kind) ?? 0) + 1);
  }
  return { context, page, errors, handedOver, count, calls: hidden.calls };
}

test("a hidden tracking page wakes only for the live socket and hands the tray title to the host", async () => {
  const minutes = 10;
  const { context, page, errors, handedOver, count, calls } = await hiddenFor(minutes);
  const seen = JSON.stringify([...count]);
  assert.equal(handedOver.length, 1);
  assert.equal(typeof handedOver[0].elapsed, "number");
  assert.deepEqual(calls.filter((cmd) => cmd.includes("tray")), [], `native calls while hidden: ${calls.join(", ")}`);
  assert.equal(count.get("setInterval 15000"), (minutes * 60) / 15, seen);
  // Nothing but the socket more than about once a minute: no second ticks.
  const timers = [...count].filter(([kind]) => kind.startsWith("set") && kind !== "setInterval 15000");
  assert.deepEqual(timers.filter(([, n]) => n > minutes), [], `wakeups while hidden: ${seen}`);

  // Shown again: the page takes the title back and ticks it itself.
  await setShown(page, true);
  await page.clock.runFor(3_000);
  const shown = await page.evaluate(() => window.__testCalls.map((c) => [c.cmd, c.args]));
  assert.deepEqual(shown.find(([cmd]) => cmd === "tick_tray_title")?.[1], { elapsed: null });
  assert.ok(shown.filter(([cmd]) => cmd === "update_tray_title").length >= 3);
  assert.deepEqual(errors, []);
  await context.close();
});

// A hidden page draws nothing; a shown but unfocused one still draws its clock's step each second, never every frame.
for (const [name, options, framesPerSecond, asks] of [
  ["hidden once its animations run", {}, 0, "no animation frames"],
  ["hidden before its animations load", { fromStart: true }, 0, "no animation frames"],
  ["hidden before its fonts load", { fromStart: true, lateFonts: true }, 0, "no animation frames"],
  ["shown but unfocused before its animations load", { fromStart: true, visible: true }, 3, "frames only for its clock's steps"],
]) {
  test(`a tracking page ${name} asks for ${asks}`, async () => {
    const minutes = 2;
    const { context, count, errors } = await hiddenFor(minutes, options);
    assert.ok((count.get("requestAnimationFrame") ?? 0) <= minutes * 60 * framesPerSecond, JSON.stringify([...count]));
    assert.deepEqual(errors, []);
    await context.close();
  });
}
