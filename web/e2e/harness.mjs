// The built page served from web/dist on 127.0.0.1, and Debian's chromium to
// look at it with. Each test file opens one of each (browserForTests) and closes them after.
import assert from "node:assert/strict";
import { createServer } from "node:http";
import { existsSync, mkdirSync, readFileSync } from "node:fs";
import { extname, join, normalize, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { after, before } from "node:test";
import { chromium } from "playwright-core";

const webDir = resolve(fileURLToPath(new URL("..", import.meta.url)));
export const distDir = join(webDir, "dist");
export const artifacts = join(webDir, "test-artifacts");

const TYPES = {
  ".html": "text/html",
  ".js": "text/javascript",
  ".css": "text/css",
  ".woff2": "font/woff2",
  ".wasm": "application/wasm",
  ".riv": "application/octet-stream",
};

/** Starts the page server (for web/dist, or another build's folder) and the browser; `close()` ends both. */
export async function openPageInBrowser({ dir = distDir } = {}) {
  assert.ok(existsSync(join(dir, "index.html")), "run `npm run build` first");
  const server = createServer((req, res) => {
    const path = decodeURIComponent(new URL(req.url, "http://x").pathname);
    const file = normalize(join(dir, path === "/" ? "index.html" : path));
    if (!file.startsWith(dir) || !existsSync(file)) return void res.writeHead(404).end();
    res.writeHead(200, { "Content-Type": TYPES[extname(file)] ?? "application/octet-stream" });
    res.end(readFileSync(file));
  });
  await new Promise((r) => server.listen(0, "127.0.0.1", r));
  mkdirSync(artifacts, { recursive: true });
  // playwright gives every launch a fresh temporary profile of its own.
  const browser = await chromium.launch({
    executablePath: "/usr/bin/chromium",
    args: [
      "--headless",
      "--no-sandbox",
      "--disable-gpu",
      "--disable-quic",
      "--no-first-run",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
    ],
  });
  return {
    origin: `http://127.0.0.1:${server.address().port}`,
    browser,
    close: async () => {
      await browser.close();
      await new Promise((r) => server.close(r));
    },
  };
}

/**
 * Stops the page's installed fake clock where it stands, so that from here on only
 * `page.clock.runFor` moves its time: the real time steps take never leaks in.
 */
export async function pauseClock(page) {
  for (;;) {
    const now = await page.evaluate(() => Date.now());
    try {
      // A step ahead of the clock as read; the clock stops before it jumps there.
      await page.clock.pauseAt(now + 1_000);
      return;
    } catch (e) {
      // The clock (running at real speed) passed the step before it stopped: now it stands, read it again.
      if (!/past/.test(String(e))) throw e;
    }
  }
}

/**
 * Waits until the page stands still: its fonts have loaded, every animation that
 * ends has ended, and two animation frames have passed since (a frame for the
 * last change's layout, one to see it drawn). A busy machine shows a screen
 * still moving well after its content is there.
 */
export async function settled(page) {
  await page.evaluate(async () => {
    await document.fonts.ready;
    const ending = document.getAnimations().filter((a) => a.effect?.getComputedTiming().endTime !== Infinity);
    await Promise.all(ending.map((a) => a.finished.catch(() => undefined)));
    await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
  });
}

/** A test file's page server and browser: open before its first test, closed after its last. */
export function browserForTests(onOpen) {
  let close;
  before(async () => {
    const opened = await openPageInBrowser();
    close = opened.close;
    onOpen(opened);
  });
  after(async () => {
    await close?.();
  });
}

/** Counts the animation-frame callbacks that run in window.__frames, whoever asked for them: an init script. */
export function countFrames() {
  const request = window.requestAnimationFrame.bind(window);
  window.__frames = 0;
  window.requestAnimationFrame = (callback) =>
    request((time) => {
      window.__frames++;
      callback(time);
    });
}

// A signed-out host: runs in the page before its scripts, as the host's bridge
// script does, and records every call in window.__testCalls.
export function fakeHost() {
  const calls = [];
  const handlers = new Map();
  let next = 1;
  const replies = {
    auth_session: null,
    "plugin:app|version": "0.9.7",
    app_environment: { name: "dev", wsBase: "wss://127.0.0.1:1", updates: true },
    kv_read: null,
    auth_browser_start: "https://tallomer.test/desktop-auth?state=s",
    api_request: { status: 200, body: '{"data":[]}' },
  };
  const ipc = {
    label: "main",
    invoke(cmd, args) {
      calls.push({ cmd, args: args && JSON.parse(JSON.stringify(args)) });
      if (cmd === "plugin:event|listen") return Promise.resolve(next++);
      return Promise.resolve(cmd in replies ? replies[cmd] : null);
    },
    async listen(event, handler) {
      const id = await ipc.invoke("plugin:event|listen", { event });
      handlers.set(id, { event, handler });
      return id;
    },
    unlisten(event, eventId) {
      handlers.delete(eventId);
      return ipc.invoke("plugin:event|unlisten", { event, eventId });
    },
    deliver(message) {
      for (const { event, handler } of handlers.values()) if (event === message.event) handler(message);
    },
  };
  Object.defineProperty(window, "__TALLOMER_IPC__", { value: Object.freeze(ipc), enumerable: false });
  Object.defineProperty(window, "__testCalls", { value: calls, enumerable: false });
}
