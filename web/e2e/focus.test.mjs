// Keyboard focus in a real browser: the built page on 127.0.0.1 with a stand-in
// host. Sheets and dialogs take the focus when they open, keep Tab inside and
// give the focus back to their opener when they close; every control the Tab key
// reaches shows a ring that stands out from what is around it, the yellow plate
// buttons included, and a mouse click shows none.
import { test } from "node:test";
import assert from "node:assert/strict";
import { join } from "node:path";
import { artifacts, browserForTests, fakeHost, pauseClock, settled } from "./harness.mjs";
import { signedInHost } from "./signedInHost.mjs";

let origin;
let browser;
browserForTests((opened) => ({ origin, browser } = opened));

async function open(scheme, host, options = {}) {
  // Reduced motion: the faces and pulses stand still, so only the focus changes a picture.
  const context = await browser.newContext({ viewport: { width: 420, height: 760 }, colorScheme: scheme, reducedMotion: "reduce" });
  const page = await context.newPage();
  const errors = [];
  page.on("pageerror", (e) => errors.push(e.message));
  await page.addInitScript(host, options);
  await page.goto(`${origin}/`);
  return { context, page, errors };
}

/** The focused element in words, for messages: its tag and its name. */
const describeFocus = (page) =>
  page.evaluate(() => {
    const el = document.activeElement;
    if (!el || el === document.body) return "body";
    const name = el.getAttribute("aria-label") || el.getAttribute("title") || el.textContent.trim().slice(0, 30);
    return `${el.tagName.toLowerCase()} "${name}"`;
  });

const focusIn = (page, selector) => page.evaluate((s) => !!document.querySelector(s)?.contains(document.activeElement), selector);

/** How many pixels of two same-sized PNGs differ plainly (a channel by more than 60), read back through the page's canvas. */
function changedPixels(page, a, b) {
  return page.evaluate(
    async ([a64, b64]) => {
      const read = async (base64) => {
        const bytes = Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
        const bitmap = await createImageBitmap(new Blob([bytes], { type: "image/png" }));
        const canvas = new OffscreenCanvas(bitmap.width, bitmap.height);
        const context = canvas.getContext("2d");
        context.drawImage(bitmap, 0, 0);
        return context.getImageData(0, 0, bitmap.width, bitmap.height).data;
      };
      const [x, y] = await Promise.all([read(a64), read(b64)]);
      let changed = 0;
      for (let i = 0; i < x.length; i += 4) {
        if (Math.max(Math.abs(x[i] - y[i]), Math.abs(x[i + 1] - y[i + 1]), Math.abs(x[i + 2] - y[i + 2])) > 60) changed++;
      }
      return changed;
    },
    [a.toString("base64"), b.toString("base64")],
  );
}

/**
 * Whether the focused control shows a ring: its box and a 6 px margin, shot with the
 * focus and without, differ plainly in at least as many pixels as the box's perimeter
 * (a ring at least one pixel wide all the way round). The focus is put back after.
 */
async function showsRing(page) {
  const clip = await page.evaluate(() => {
    const r = document.activeElement.getBoundingClientRect();
    const x = Math.max(0, r.x - 6);
    const y = Math.max(0, r.y - 6);
    return { x, y, width: Math.min(innerWidth, r.right + 6) - x, height: Math.min(innerHeight, r.bottom + 6) - y, perimeter: 2 * (r.width + r.height) };
  });
  const { perimeter, ...area } = clip;
  const focused = await page.screenshot({ clip: area });
  await page.evaluate(() => {
    window.__unfocused = document.activeElement;
    window.__unfocused.blur();
  });
  const plain = await page.screenshot({ clip: area });
  await page.evaluate(() => window.__unfocused.focus());
  return (await changedPixels(page, focused, plain)) >= perimeter;
}

/**
 * Tabs through every stop inside `scope` until the first comes round again; the names of
 * the stops that show no ring. A screen's Tab order passes the page's edge (the body) on
 * its way round; a dialog's never does.
 */
async function stopsWithoutRing(page, scope, { pageEdge = false } = {}) {
  const missing = [];
  const seen = [];
  for (let i = 0; i < 40; i++) {
    await page.keyboard.press("Tab");
    const name = await describeFocus(page);
    if (name === "body" && pageEdge) continue;
    assert.ok(await focusIn(page, scope), `Tab left ${scope} for ${name}`);
    if (seen.includes(name)) return { missing, seen };
    seen.push(name);
    if (!(await showsRing(page))) missing.push(name);
  }
  assert.fail(`Tab never came round in ${scope}: ${seen.join(", ")}`);
}

test("Enter on the task row opens the picker with the focus inside; Tab stays there and closing gives the focus back", async () => {
  const { context, page, errors } = await open("light", signedInHost);
  await page.getByText("Checkout flow").waitFor();
  const row = page.getByTitle("Change project & task");
  await row.focus();
  await page.keyboard.press("Enter");
  const picker = page.getByTestId("task-picker");
  await picker.waitFor();
  await page.waitForFunction(() => document.querySelector('[role="dialog"]')?.contains(document.activeElement));

  // Forwards and backwards, well past the sheet's own controls: never behind it.
  const stops = new Set();
  for (const key of [...Array(12).fill("Tab"), ...Array(12).fill("Shift+Tab")]) {
    await page.keyboard.press(key);
    stops.add(await describeFocus(page));
    assert.ok(await focusIn(page, '[role="dialog"]'), `${key} moved the focus to ${await describeFocus(page)}`);
  }
  assert.ok(stops.has('button "Close"'), [...stops].join(", "));

  // Escape leaves the sheet open; its close button, pressed from the keyboard, closes it.
  await page.keyboard.press("Escape");
  assert.equal(await picker.isVisible(), true);
  await picker.getByTitle("Close").focus();
  await settled(page);
  await page.screenshot({ path: join(artifacts, "focus-task-picker-light.png") });
  await page.keyboard.press("Enter");
  await picker.waitFor({ state: "detached" });
  await page.waitForFunction(() => document.activeElement?.getAttribute("title") === "Change project & task");
  assert.deepEqual(errors, []);
  await context.close();
});

test("the stop dialog opened from the keyboard gives the focus back to the stop button when cancelled", async () => {
  const { context, page, errors } = await open("dark", signedInHost, {
    running: {
      id: "sess_focus",
      workspaceId: "ws_acme",
      projectCode: "WEB",
      taskCode: "WEB-14",
      taskTitle: "Checkout flow",
      sectionId: null,
      sectionName: null,
      startedAt: new Date(Date.now() - 600_000).toISOString(),
      elapsed: 600,
    },
  });
  const stop = page.getByRole("button", { name: "Stop timer" });
  await stop.focus();
  await page.keyboard.press("Enter");
  await page.getByTestId("stop-dialog").waitFor();
  await page.waitForFunction(() => document.activeElement?.tagName === "TEXTAREA");
  for (let i = 0; i < 8; i++) {
    await page.keyboard.press("Tab");
    assert.ok(await focusIn(page, '[role="dialog"]'), `Tab moved the focus to ${await describeFocus(page)}`);
  }
  await page.getByTestId("stop-dialog").getByRole("button", { name: "Cancel" }).focus();
  await page.keyboard.press("Enter");
  await page.getByTestId("stop-dialog").waitFor({ state: "detached" });
  await page.waitForFunction(() => document.activeElement?.textContent?.includes("Stop timer"));
  assert.deepEqual(errors, []);
  await context.close();
});

test("a start from the keyboard through the notice and the section picker leaves the focus on the main button", async () => {
  const { context, page, errors } = await open("light", signedInHost, { noticeAccepted: false });
  await page.getByText("Checkout flow").waitFor();
  await page.getByRole("button", { name: "Start timer" }).focus();
  await page.keyboard.press("Enter");
  await page.getByTestId("recording-notice").waitFor();
  await page.getByRole("button", { name: "Start the timer" }).focus();
  await page.keyboard.press("Enter");
  // The notice hands over to the picker as it closes: the picker opens with the focus inside.
  await page.getByRole("button", { name: "Start 01" }).waitFor();
  await page.waitForFunction(() => document.activeElement?.textContent?.includes("Start 01"));
  await page.keyboard.press("2");
  await page.keyboard.press("Enter");
  await page.getByTestId("section-picker").waitFor({ state: "detached" });
  await page.getByText("Tracking").waitFor();
  await page.waitForFunction(() => document.activeElement?.textContent?.includes("Stop timer"));
  // So the next Enter stops, as a person at the keyboard expects.
  await page.keyboard.press("Enter");
  await page.getByTestId("stop-dialog").waitFor();
  assert.deepEqual(errors, []);
  await context.close();
});

test("a toast shown over an open dialog still closes with a click", async () => {
  const context = await browser.newContext({ viewport: { width: 420, height: 760 }, colorScheme: "light", reducedMotion: "reduce" });
  const page = await context.newPage();
  const errors = [];
  page.on("pageerror", (e) => errors.push(e.message));
  await page.clock.install();
  await page.addInitScript(signedInHost, { noticeAccepted: false });
  await page.goto(`${origin}/`);
  await page.getByText("Checkout flow").waitFor();
  // The toast's own time stands still, so it stays until it is closed.
  await pauseClock(page);
  await page.getByTitle("Today's mood — tap to change").click();
  await page.getByRole("button", { name: "Save mood" }).click();
  const toast = page.locator("[data-sonner-toast]", { hasText: "Your mood could not be saved just now" });
  await page.clock.runFor(100); // the toaster adds a toast on its next timer turn
  await toast.waitFor();
  await page.getByRole("button", { name: "Start timer" }).click();
  await page.getByTestId("recording-notice").waitFor();
  await toast.locator("[data-close-button]").click();
  await page.clock.runFor(1_000); // its exit, well short of the time it would stay by itself
  await toast.waitFor({ state: "detached" });
  await page.getByTestId("recording-notice").waitFor();
  assert.deepEqual(errors, []);
  await context.close();
});

for (const scheme of ["light", "dark"]) {
  test(`every control the Tab key reaches shows a focus ring, the yellow buttons too (${scheme})`, async () => {
    const { context, page, errors } = await open(scheme, signedInHost, { noticeAccepted: false });
    await page.getByText("Checkout flow").waitFor();
    await settled(page);

    const screen = await stopsWithoutRing(page, '[data-testid="timer-screen"]', { pageEdge: true });
    assert.ok(screen.seen.some((s) => s.includes("Start timer")), screen.seen.join(", "));
    assert.deepEqual(screen.missing, [], "timer screen");

    // The yellow start button, with the keyboard's ring, for the eye.
    const start = page.getByRole("button", { name: "Start timer" });
    await start.focus();
    await page.screenshot({ path: join(artifacts, `focus-start-${scheme}.png`) });

    // The mood sheet, opened from its button with the keyboard.
    await page.getByTitle("Today's mood — tap to change").focus();
    await page.keyboard.press("Enter");
    await page.getByTestId("mood-sheet").waitFor();
    await settled(page);
    const mood = await stopsWithoutRing(page, '[role="dialog"]');
    assert.ok(mood.seen.some((s) => s.includes("Save mood")), mood.seen.join(", "));
    assert.deepEqual(mood.missing, [], "mood sheet");
    await page.getByRole("button", { name: "Save mood" }).focus();
    await page.screenshot({ path: join(artifacts, `focus-save-mood-${scheme}.png`) });
    // A click puts the focus on a mood without a ring.
    await page.getByRole("radio", { name: "Great" }).click();
    assert.equal(await showsRing(page), false, "a clicked mood shows a ring");
    await page.getByRole("button", { name: "Save mood" }).focus();
    await page.keyboard.press("Enter");
    await page.getByTestId("mood-sheet").waitFor({ state: "detached" });

    // The recording notice, asked for by a start from the keyboard.
    await start.focus();
    await page.keyboard.press("Enter");
    await page.getByTestId("recording-notice").waitFor();
    await settled(page);
    const notice = await stopsWithoutRing(page, '[role="dialog"]');
    assert.ok(notice.seen.some((s) => s.includes("Start the timer")), notice.seen.join(", "));
    assert.deepEqual(notice.missing, [], "recording notice");
    await page.getByRole("button", { name: "Start the timer" }).focus();
    await page.screenshot({ path: join(artifacts, `focus-notice-${scheme}.png`) });

    // Accepted: the task needs a section, so the section picker asks next.
    await page.keyboard.press("Enter");
    await page.getByTestId("section-picker").waitFor();
    await page.getByRole("button", { name: "Start 01" }).waitFor();
    await settled(page);
    const sections = await stopsWithoutRing(page, '[role="dialog"]');
    assert.deepEqual(sections.missing, [], "section picker");
    await page.keyboard.press("Escape");
    await page.getByTestId("section-picker").waitFor({ state: "detached" });
    assert.deepEqual(errors, []);
    await context.close();
  });

  test(`the sign-in screen's controls show a focus ring, its yellow button too (${scheme})`, async () => {
    const { context, page, errors } = await open(scheme, fakeHost);
    await page.getByTestId("sign-in").waitFor();
    await page.getByLabel("Work email").fill("ada@example.com");
    await settled(page);
    const signIn = await stopsWithoutRing(page, "body", { pageEdge: true });
    assert.ok(signIn.seen.some((s) => s.includes("Continue")), signIn.seen.join(", "));
    assert.deepEqual(signIn.missing, [], "sign-in screen");
    await page.getByRole("button", { name: "Continue" }).focus();
    await page.screenshot({ path: join(artifacts, `focus-sign-in-${scheme}.png`) });
    assert.deepEqual(errors, []);
    await context.close();
  });
}
