// Where the built page stands in chromium: main-thread busy time, animation
// frames, tray titles and heap per screen state; heap over a long tracked run
// on a fast-forwarded clock; first contentful paint; nudge ready time; script
// sizes; how long after the timeline's whole second the session figure shows
// its tick. Prints a table and a JSON line. A bench, not a test: nothing is asserted.
//   node e2e/perf.bench.mjs [build dir, default web/dist] [--seconds N] [--long-minutes N] [--only states,paint,nudge,long,tick]
import { readFileSync, statSync } from "node:fs";
import { join, resolve } from "node:path";
import { countFrames, distDir, fakeHost, openPageInBrowser } from "./harness.mjs";
import { runningTimer, signedInHost } from "./signedInHost.mjs";

const argv = process.argv.slice(2);
const option = (name, fallback) => {
  const at = argv.indexOf(name);
  return at >= 0 ? Number(argv[at + 1]) : fallback;
};
const seconds = option("--seconds", 10);
const longMinutes = option("--long-minutes", 30);
const onlyAt = argv.indexOf("--only");
const parts = new Set(onlyAt >= 0 ? argv[onlyAt + 1].split(",") : ["states", "paint", "nudge", "long", "tick"]);
const dir = resolve(argv.find((a, i) => !a.startsWith("--") && !argv[i - 1]?.startsWith("--")) ?? distDir);
const RUNNING = runningTimer("sess_bench");

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const round = (x, d = 1) => Math.round(x * 10 ** d) / 10 ** d;

// Makes the page believe it is hidden or unfocused, as a minimised or background window.
async function seen(page, { visible, focused }) {
  await page.evaluate(
    ({ visible, focused }) => {
      Object.defineProperty(document, "visibilityState", { configurable: true, get: () => (visible ? "visible" : "hidden") });
      Object.defineProperty(document, "hidden", { configurable: true, get: () => !visible });
      document.hasFocus = () => focused;
      document.dispatchEvent(new Event("visibilitychange"));
      window.dispatchEvent(new Event(focused ? "focus" : "blur"));
    },
    { visible, focused },
  );
}

// The stand-in host's call record and the inspector's console log are the bench's own; they are dropped first.
async function heap(cdp, page) {
  await page.evaluate(() => {
    window.__testCalls.length = 0;
  });
  await cdp.send("Runtime.discardConsoleEntries");
  await cdp.send("HeapProfiler.collectGarbage");
  const { usedSize } = await cdp.send("Runtime.getHeapUsage");
  const counters = await cdp.send("Memory.getDOMCounters");
  return { heapKiB: Math.round(usedSize / 1024), nodes: counters.nodes, listeners: counters.jsEventListeners };
}

async function busy(page, cdp, forSeconds) {
  const metrics = async () => Object.fromEntries((await cdp.send("Performance.getMetrics")).metrics.map((m) => [m.name, m.value]));
  const counts = () =>
    page.evaluate(() => ({ frames: window.__frames, titles: window.__testCalls.filter((c) => c.cmd === "update_tray_title").length }));
  const [m0, c0] = [await metrics(), await counts()];
  await sleep(forSeconds * 1000);
  const [m1, c1] = [await metrics(), await counts()];
  return {
    mainThreadPct: round(((m1.TaskDuration - m0.TaskDuration) / forSeconds) * 100),
    scriptPct: round(((m1.ScriptDuration - m0.ScriptDuration) / forSeconds) * 100),
    stylePct: round((((m1.RecalcStyleDuration ?? 0) - (m0.RecalcStyleDuration ?? 0)) / forSeconds) * 100),
    framesPerS: round((c1.frames - c0.frames) / forSeconds),
    titlesPerS: round((c1.titles - c0.titles) / forSeconds),
  };
}

async function openState(browser, origin, host, hostArg) {
  const context = await browser.newContext({ viewport: { width: 420, height: 760 } });
  const page = await context.newPage();
  await page.addInitScript(host, hostArg);
  await page.addInitScript(countFrames);
  const cdp = await context.newCDPSession(page);
  await cdp.send("Performance.enable");
  await page.goto(`${origin}/`);
  return { context, page, cdp };
}

async function screenStates(browser, origin) {
  const out = {};
  {
    const { context, page, cdp } = await openState(browser, origin, fakeHost);
    await page.getByTestId("sign-in").waitFor();
    await sleep(1500);
    out["sign-in"] = { ...(await busy(page, cdp, seconds)), ...(await heap(cdp, page)) };
    await context.close();
  }
  {
    const { context, page, cdp } = await openState(browser, origin, signedInHost);
    await page.getByText("Checkout flow").waitFor();
    await sleep(1500);
    out["signed in, idle"] = { ...(await busy(page, cdp, seconds)), ...(await heap(cdp, page)) };
    await context.close();
  }
  {
    const { context, page, cdp } = await openState(browser, origin, signedInHost, { running: RUNNING });
    await page.getByText("Tracking").waitFor();
    await sleep(1500);
    const start = await heap(cdp, page);
    out["tracking, visible"] = { ...(await busy(page, cdp, seconds)), ...(await heap(cdp, page)) };
    await seen(page, { visible: true, focused: false });
    out["tracking, unfocused"] = { ...(await busy(page, cdp, seconds)), ...(await heap(cdp, page)) };
    await seen(page, { visible: false, focused: false });
    out["tracking, hidden"] = { ...(await busy(page, cdp, seconds)), ...(await heap(cdp, page)) };
    out["tracking, heap at start"] = start;
    await context.close();
  }
  return out;
}

// A long tracked run on a fast-forwarded clock: every tick, frame and timer of the
// page runs as it would, in a fraction of the time. Heap sampled after a collection.
async function longRun(browser, origin) {
  const context = await browser.newContext({ viewport: { width: 420, height: 760 } });
  const page = await context.newPage();
  await page.clock.install();
  await page.addInitScript(signedInHost, { running: RUNNING });
  const cdp = await context.newCDPSession(page);
  await page.goto(`${origin}/`);
  await page.getByText("Tracking").waitFor();
  await page.clock.runFor(5_000);
  const samples = [{ minute: 0, ...(await heap(cdp, page)) }];
  const step = Math.max(1, Math.round(longMinutes / 6));
  for (let minute = step; minute <= longMinutes; minute += step) {
    for (let s = 0; s < step * 60; s += 10) await page.clock.runFor(10_000);
    samples.push({ minute, ...(await heap(cdp, page)) });
  }
  await context.close();
  return { samples };
}

// Where in the second the session figure changes on the real clock, rendering
// included: the tick is asked for just after the whole second.
async function tickLag(browser, origin) {
  const context = await browser.newContext({ viewport: { width: 420, height: 760 } });
  const page = await context.newPage();
  await page.addInitScript(signedInHost, { running: RUNNING });
  await page.goto(`${origin}/`);
  await page.getByText("Tracking").waitFor();
  const phases = await page.evaluate(
    (count) =>
      new Promise((resolve) => {
        const seen = [];
        const counter = document.querySelector(".hl-counters b[data-live]");
        const observer = new MutationObserver(() => {
          seen.push(performance.now() % 1000);
          if (seen.length === count) {
            observer.disconnect();
            resolve(seen);
          }
        });
        observer.observe(counter, { childList: true, characterData: true, subtree: true });
      }),
    Math.max(3, seconds),
  );
  await context.close();
  return { medianMs: round(median(phases)), maxMs: round(Math.max(...phases)), phasesMs: phases.map((p) => round(p)) };
}

async function firstPaint(browser, origin, throttle) {
  const runs = [];
  for (let i = 0; i < 5; i++) {
    const context = await browser.newContext({ viewport: { width: 420, height: 640 } });
    const page = await context.newPage();
    const cdp = await context.newCDPSession(page);
    if (throttle > 1) await cdp.send("Emulation.setCPUThrottlingRate", { rate: throttle });
    await page.addInitScript(fakeHost);
    await page.goto(`${origin}/`);
    await page.getByTestId("sign-in").waitFor();
    runs.push(await page.evaluate(() => performance.getEntriesByName("first-contentful-paint")[0]?.startTime ?? NaN));
    await context.close();
  }
  return round(median(runs), 0);
}

async function nudgeReady(browser, origin, throttle) {
  const runs = [];
  let scripts = 0;
  for (let i = 0; i < 5; i++) {
    const context = await browser.newContext({ viewport: { width: 340, height: 116 } });
    const page = await context.newPage();
    const cdp = await context.newCDPSession(page);
    if (throttle > 1) await cdp.send("Emulation.setCPUThrottlingRate", { rate: throttle });
    let bytes = 0;
    page.on("response", (r) => {
      const path = new URL(r.url()).pathname;
      if (path.endsWith(".js")) bytes += statSync(join(dir, path)).size;
    });
    await page.addInitScript(signedInHost);
    await page.addInitScript(() => {
      window.__HOURLOOMS_VIEW__ = "nudge";
    });
    await page.goto(`${origin}/`);
    await page.waitForFunction(() => window.__testCalls.some((c) => c.cmd === "nudge_ready"), null, { timeout: 10_000 });
    runs.push(await page.evaluate(() => window.__testCalls.find((c) => c.cmd === "nudge_ready").at));
    scripts = bytes;
    await context.close();
  }
  return { medianMs: round(median(runs), 0), runs: runs.map((r) => round(r, 0)), scriptBytes: scripts };
}

function sizes() {
  const html = readFileSync(join(dir, "index.html"), "utf8");
  const entry = html.match(/<script type="module"[^>]*src="([^"]+)"/)[1];
  const preload = html.match(/rel="modulepreload"[^>]*href="([^"]+)"/)?.[1];
  const size = (p) => statSync(join(dir, p)).size;
  return { entry: [entry, size(entry)], preloaded: preload ? [preload, size(preload)] : null, wasm: size("/rive/rive.wasm") };
}

async function mainViewScripts(browser, origin) {
  const context = await browser.newContext({ viewport: { width: 420, height: 760 } });
  const page = await context.newPage();
  const loaded = new Map();
  page.on("response", (r) => {
    const path = new URL(r.url()).pathname;
    if (path.endsWith(".js") || path.endsWith(".wasm")) loaded.set(path, statSync(join(dir, path)).size);
  });
  await page.addInitScript(signedInHost);
  await page.goto(`${origin}/`);
  await page.getByText("Checkout flow").waitFor();
  await sleep(1000);
  await context.close();
  return Object.fromEntries(loaded);
}

const { origin, browser, close } = await openPageInBrowser({ dir });
try {
  const result = { dir, sizes: sizes(), timerScreenScripts: await mainViewScripts(browser, origin) };
  console.log(`build: ${dir}`);
  console.log(`entry script ${result.sizes.entry[1]} B, preloaded ${result.sizes.preloaded?.[1] ?? "-"} B, renderer ${result.sizes.wasm} B`);
  console.log("scripts fetched for the timer screen:", result.timerScreenScripts);
  if (parts.has("states")) console.table((result.states = await screenStates(browser, origin)));
  if (parts.has("paint")) {
    result.firstContentfulPaintMs = { quiet: await firstPaint(browser, origin, 1), cpuSlowedFourTimes: await firstPaint(browser, origin, 4) };
    console.log("first contentful paint (ms):", result.firstContentfulPaintMs);
  }
  if (parts.has("nudge")) {
    result.nudgeReady = { quiet: await nudgeReady(browser, origin, 1), cpuSlowedFourTimes: await nudgeReady(browser, origin, 4) };
    console.log("nudge_ready after navigation (ms):", result.nudgeReady);
  }
  if (parts.has("long")) console.table((result.longRun = await longRun(browser, origin)).samples);
  if (parts.has("tick")) {
    result.tickAfterSecond = await tickLag(browser, origin);
    console.log("session figure's change after the whole second (ms):", result.tickAfterSecond);
  }
  console.log(JSON.stringify(result));
} finally {
  await close();
}
