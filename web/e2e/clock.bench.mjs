// What the clock file costs the runtime in chromium, per face: over a few
// seconds of a running clock (the texts written once a second, the hands on
// every frame where the face draws them, else once a second; "every frame"
// rows write them on every frame on all faces), the frames the runtime drew,
// its mean time per drawn frame (advance and draw), the path fills per drawn
// frame, and the whole page's main-thread time (the bench's own frame loop
// included). A bench, not a test: nothing is asserted.
//   node e2e/clock.bench.mjs [other.riv to compare] [--seconds N]
import { readFileSync } from "node:fs";
import { CLOCK_FILE_PATH, drawCounts, openClockPage, settled, showClock, writeProperties } from "./clockFile.mjs";

const argv = process.argv.slice(2);
const at = argv.indexOf("--seconds");
const seconds = at >= 0 ? Number(argv[at + 1]) : 4;
const other = argv.find((a, i) => !a.startsWith("--") && argv[i - 1] !== "--seconds");
const FACES = ["Digital", "Flip", "Analog", "Aura", "Dial"];
const HANDS = new Set(["Analog", "Dial"]);
const round = (x, d = 2) => Math.round(x * 10 ** d) / 10 ** d;

/** Runs the clock for `seconds` as the interface does and answers the runtime's draw figures. */
async function run(page, cdp, seconds, everyFrame) {
  const metrics = async () => Object.fromEntries((await cdp.send("Performance.getMetrics")).metrics.map((m) => [m.name, m.value]));
  const before = { counts: await drawCounts(page), metrics: await metrics() };
  const drawn = await page.evaluate(
    ({ seconds, everyFrame }) =>
      new Promise((done) => {
        const clock = window.__clock;
        const vm = window.__vm;
        const start = performance.now();
        let durations = 0;
        let frames = 0;
        let last = -1;
        const pad = (n) => String(n).padStart(2, "0");
        const tick = () => {
          const x = 3 * 3600 + 25 * 60 + (performance.now() - start) / 1000;
          const f = Math.floor(x);
          if (f !== last) {
            last = f;
            vm.string("hh").value = pad(Math.floor(f / 3600));
            vm.string("mm").value = pad(Math.floor((f % 3600) / 60));
            vm.string("ss").value = pad(f % 60);
            vm.number("beat").value = f % 2;
          } else if (!everyFrame) {
            if (performance.now() - start < seconds * 1000) requestAnimationFrame(tick);
            else done({ meanMs: frames ? durations / frames : 0 });
            return;
          }
          const t = x % 60;
          vm.number("secA").value = (t / 60) * 2 * Math.PI;
          vm.number("secT").value = t / 60;
          vm.number("minA").value = (((x / 60) % 60) / 60) * 2 * Math.PI;
          vm.number("minT").value = ((x / 60) % 60) / 60;
          vm.number("hourA").value = (((x / 3600) % 12) / 12) * 2 * Math.PI;
          // The runtime keeps the time of each frame it drew in the last second.
          if (clock.durations.length && clock.frameTimes.at(-1) !== window.__lastDrawn) {
            window.__lastDrawn = clock.frameTimes.at(-1);
            durations += clock.durations.at(-1);
            frames++;
          }
          if (performance.now() - start < seconds * 1000) requestAnimationFrame(tick);
          else done({ meanMs: frames ? durations / frames : 0 });
        };
        requestAnimationFrame(tick);
      }),
    { seconds, everyFrame },
  );
  const after = { counts: await drawCounts(page), metrics: await metrics() };
  const frames = after.counts.frames - before.counts.frames;
  return {
    drawnPerS: round(frames / seconds, 1),
    fillsPerDraw: frames ? round((after.counts.fills - before.counts.fills) / frames, 1) : 0,
    runtimeMsPerFrame: round(drawn.meanMs, 3),
    mainThreadPct: round(((after.metrics.TaskDuration - before.metrics.TaskDuration) / seconds) * 100, 1),
  };
}

const files = { "/clocks.riv": readFileSync(CLOCK_FILE_PATH), ...(other ? { "/other.riv": readFileSync(other) } : {}) };
const { page, close } = await openClockPage(files);
const cdp = await page.context().newCDPSession(page);
await cdp.send("Performance.enable");
const table = {};
for (const [label, src] of [["this file", "/clocks.riv"], ...(other ? [["other file", "/other.riv"]] : [])]) {
  for (const face of FACES) {
    await showClock(page, face, src);
    await writeProperties(page, { running: true, status: "TRACKING" });
    // Measured from rest, where the file comes to rest at all.
    await settled(page, 60);
    table[`${label}: ${face}`] = await run(page, cdp, seconds, HANDS.has(face));
    if (!HANDS.has(face)) table[`${label}: ${face}, every frame`] = await run(page, cdp, seconds, true);
  }
}
await close();
console.table(table);
console.log(JSON.stringify(table));
