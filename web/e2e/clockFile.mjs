// The clock file drawn by the real animation runtime on a bare page in
// chromium: a canvas of the artboard's size, the "Clock" view model bound,
// and counters of the canvas draws the runtime makes.
import { createServer } from "node:http";
import { readFileSync } from "node:fs";
import { join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { chromium } from "playwright-core";

const webDir = resolve(fileURLToPath(new URL("..", import.meta.url)));
const runtimeDir = join(webDir, "node_modules", "@rive-app", "canvas");
export const CLOCK_FILE_PATH = join(webDir, "public", "rive", "mira-clocks.riv");

const PAGE = `<!doctype html><html><body style="margin:0;background:#fff">
<canvas id="clock" style="display:block;width:360px;height:176px"></canvas>
<script src="/rive.js"></script></body></html>`;

/** Serves the page, the runtime and `files` (path → bytes), and opens chromium on it; `close()` ends both. */
export async function openClockPage(files = { "/clocks.riv": readFileSync(CLOCK_FILE_PATH) }) {
  const served = {
    "/": ["text/html", PAGE],
    "/rive.js": ["text/javascript", readFileSync(join(runtimeDir, "rive.js"))],
    "/rive.wasm": ["application/wasm", readFileSync(join(runtimeDir, "rive.wasm"))],
    ...Object.fromEntries(Object.entries(files).map(([path, bytes]) => [path, ["application/octet-stream", bytes]])),
  };
  const server = createServer((req, res) => {
    const entry = served[new URL(req.url, "http://x").pathname];
    if (!entry) return void res.writeHead(404).end();
    res.writeHead(200, { "Content-Type": entry[0] });
    res.end(entry[1]);
  });
  await new Promise((r) => server.listen(0, "127.0.0.1", r));
  const browser = await chromium.launch({
    executablePath: "/usr/bin/chromium",
    args: ["--headless", "--no-sandbox", "--disable-gpu", "--no-first-run", "--disable-background-networking"],
  });
  const page = await browser.newPage({ viewport: { width: 400, height: 220 }, deviceScaleFactor: 1 });
  await page.goto(`http://127.0.0.1:${server.address().port}/`);
  return {
    page,
    close: async () => {
      await browser.close();
      await new Promise((r) => server.close(r));
    },
  };
}

// The light theme's colours, as the interface writes them.
export const LIGHT = { ink: 0xff1e1a14, dim: 0xff8a8478, acc: 0xffe2b600, hot: 0xffff6a4d, panel: 0xfff4efe6, line: 0xffd8d1c4 };

/** Loads `artboard` of the served file `src` on the page's canvas and binds a "Clock" instance in `colors`. */
export async function showClock(page, artboard, src = "/clocks.riv", colors = LIGHT) {
  await page.evaluate(
    ({ artboard, src, colors }) =>
      new Promise((done, fail) => {
        const { Rive, RuntimeLoader, Layout, Fit } = window.rive;
        RuntimeLoader.setWasmUrl("/rive.wasm");
        const proto = CanvasRenderingContext2D.prototype;
        if (!window.__counts) {
          window.__counts = { frames: 0, fills: 0 };
          const clear = proto.clearRect;
          proto.clearRect = function (...args) {
            window.__counts.frames++;
            return clear.apply(this, args);
          };
          const fill = proto.fill;
          proto.fill = function (...args) {
            window.__counts.fills++;
            return fill.apply(this, args);
          };
        }
        window.__clock?.cleanup();
        const canvas = document.getElementById("clock");
        const clock = new Rive({
          src,
          canvas,
          artboard,
          stateMachine: "Clock",
          autoplay: true,
          enableSettling: true,
          autoBind: false,
          layout: new Layout({ fit: Fit.Contain }),
          onLoad: () => {
            const instance = clock.viewModelByName("Clock")?.instance();
            if (!instance) return fail(new Error("no Clock view model"));
            for (const [name, value] of Object.entries(colors)) {
              const property = instance.color(name);
              if (property) property.value = value;
            }
            clock.bindViewModelInstance(instance);
            clock.resizeDrawingSurfaceToCanvas();
            window.__clock = clock;
            window.__vm = instance;
            done();
          },
          onLoadError: () => fail(new Error("the file did not load")),
        });
      }),
    { artboard, src, colors },
  );
}

/** Writes view-model numbers, strings and booleans by name. */
export async function writeProperties(page, values) {
  await page.evaluate((values) => {
    for (const [name, value] of Object.entries(values)) {
      const kind = typeof value === "number" ? "number" : typeof value === "boolean" ? "boolean" : "string";
      window.__vm[kind](name).value = value;
    }
  }, values);
}

/** Waits `n` display frames. */
export async function frames(page, n) {
  await page.evaluate(
    (n) =>
      new Promise((done) => {
        let left = n;
        const step = () => (--left <= 0 ? done() : requestAnimationFrame(step));
        requestAnimationFrame(step);
      }),
    n,
  );
}

/** Waits until the runtime has stopped its frame loop, up to `limit` frames; answers whether it did. */
export async function settled(page, limit = 120) {
  for (let i = 0; i < limit; i += 5) {
    if (await page.evaluate(() => window.__clock.isSettled)) return true;
    await frames(page, 5);
  }
  return false;
}

/** Canvas draws (frames cleared and redrawn, path fills) so far. */
export async function drawCounts(page) {
  return page.evaluate(() => ({ ...window.__counts }));
}

/** The hand values of `x` seconds, as the interface writes them. */
export function handValues(x) {
  const t = x % 60;
  const m = (x / 60) % 60;
  const h = (x / 3600) % 12;
  return { secA: (t / 60) * 2 * Math.PI, minA: (m / 60) * 2 * Math.PI, hourA: (h / 12) * 2 * Math.PI, secT: t / 60, minT: m / 60 };
}

/** Writes the hands of `x` seconds on each of `count` display frames, `x` rising by `step` a frame. */
export async function sweep(page, x, count, step) {
  await page.evaluate(
    ({ x, count, step }) =>
      new Promise((done) => {
        let i = 0;
        const tick = () => {
          const v = x + i * step;
          const t = v % 60;
          const m = (v / 60) % 60;
          const h = (v / 3600) % 12;
          const vm = window.__vm;
          vm.number("secA").value = (t / 60) * 2 * Math.PI;
          vm.number("minA").value = (m / 60) * 2 * Math.PI;
          vm.number("hourA").value = (h / 12) * 2 * Math.PI;
          vm.number("secT").value = t / 60;
          vm.number("minT").value = m / 60;
          if (++i >= count) done();
          else requestAnimationFrame(tick);
        };
        requestAnimationFrame(tick);
      }),
    { x, count, step },
  );
}
