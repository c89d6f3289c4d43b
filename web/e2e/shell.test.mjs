// The recording notice, the idle-return dialog, the settings screen and the
// nudge popup in a real browser: the built page on 127.0.0.1 with a stand-in
// host. The host's replies are set per test through window.__hostSetup.
import { test } from "node:test";
import assert from "node:assert/strict";
import { join } from "node:path";
import { artifacts, browserForTests } from "./harness.mjs";

let origin;
let browser;
browserForTests((opened) => ({ origin, browser } = opened));

// Runs in the page before its scripts, as the host's bridge script does.
function fakeHost({ label, accepted, platform }) {
  const user = { id: "usr_demo", email: "demo@tallomer.test", name: "Demo User", image: null };
  const d = new Date();
  const day = `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, "0")}-${String(d.getDate()).padStart(2, "0")}`;
  if (label === "main") {
    localStorage.setItem("hourlooms_local_owner", user.id);
    if (accepted) localStorage.setItem(`tallomer.recording-notice.${user.id}`, "3");
    localStorage.setItem(`hourlooms_mood_${day}`, "good");
    localStorage.setItem("hourlooms_selection", JSON.stringify({ workspaceId: "ws_acme", projectId: "WEB", taskId: "WEB-12" }));
  }
  let timer = null;
  const ok = (data, status = 200) => ({ status, body: JSON.stringify({ data }) });
  const routes = {
    "GET /workspaces": () => ok([{ id: "ws_acme", name: "Acme Studio", slug: "acme-studio" }]),
    "GET /workspaces/ws_acme/projects": () =>
      ok({ items: [{ code: "WEB", name: "Website Relaunch", icon: "web", color: "blue", status: "active" }], total: 1, page: 1, pageSize: 50 }),
    "GET /workspaces/ws_acme/projects/WEB/board": () =>
      ok({ projectCode: "WEB", columns: [{ id: "todo", name: "To do", isDone: false, tasks: [{ code: "WEB-12", title: "Landing page hero", icon: "design" }] }] }),
    "GET /workspaces/ws_acme/time/task-totals": () => ok([{ taskCode: "WEB-12", seconds: 3725, runningSeconds: 0 }]),
    "GET /workspaces/ws_acme/time/summary": () => ok({ days: [{ day, seconds: 0 }], totalSeconds: 0 }),
    "GET /workspaces/ws_acme/availability/now": () => ok({ today: day, holiday: null, away: [] }),
    "GET /workspaces/ws_acme/time/timer/current": () => ok(timer),
    "GET /workspaces/ws_acme/projects/WEB/tasks/WEB-12/sections": () => ok({ taskCode: "WEB-12", sections: [] }),
    "POST /workspaces/ws_acme/time/timer/start": (body) => {
      timer = { id: "sess_e2e_9", workspaceId: "ws_acme", userId: user.id, projectCode: body.projectCode, taskCode: body.taskCode,
        taskTitle: "Landing page hero", sectionId: null, sectionName: null, startedAt: new Date().toISOString() };
      return ok(timer, 201);
    },
    "POST /workspaces/ws_acme/time/ws-ticket": () => ({ status: 503, body: JSON.stringify({ message: "resting", error: "UNAVAILABLE" }) }),
  };
  const replies = {
    auth_session: user,
    "plugin:app|version": "0.9.7",
    app_environment: { name: "dev", wsBase: "ws://127.0.0.1:1", updates: false },
    sync_running_timer: { running: null, holding: false, needsNotice: false },
    get_platform: platform,
    check_macos_permissions: { screen_recording: true, automation: false },
    browser_access_status: [{ name: "Safari", status: "granted" }, { name: "Arc", status: "unanswered" }],
    notification_status: "authorized",
    "plugin:notification|is_permission_granted": true,
    fetch_changelog: JSON.stringify([{ version: "0.9.7", date: "2026-03-05", notes: "- Clock faces\n- Toasts" }]),
  };
  const calls = [];
  const handlers = new Map();
  let next = 1;
  const ipc = {
    label,
    invoke(cmd, args) {
      calls.push({ cmd, args: args && JSON.parse(JSON.stringify(args)), at: performance.now() });
      if (cmd === "plugin:event|listen") return Promise.resolve(next++);
      if (cmd === "plugin:event|emit") {
        ipc.deliver({ event: args.event, payload: args.payload });
        return Promise.resolve(null);
      }
      if (cmd === "api_request") {
        const route = routes[`${args.method} ${args.path.split("?")[0]}`];
        return Promise.resolve(route ? route(args.body ?? {}) : { status: 404, body: '{"message":"Not found","error":"NOT_FOUND"}' });
      }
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

// Waits until every finite animation and transition under `selector` has ended
// (the endless ones, a pulse or a wobble, never do).
const settledIn = (page, selector) =>
  page.evaluate(
    (selector) =>
      Promise.all(
        document
          .querySelector(selector)
          .getAnimations({ subtree: true })
          .filter((a) => a.effect?.getComputedTiming().endTime !== Infinity)
          .map((a) => a.finished.catch(() => undefined)),
      ),
    selector,
  );

const callsOf = (page, cmd) => page.evaluate((c) => window.__testCalls.filter((x) => x.cmd === c).map((x) => x.args), cmd);

async function openMain(scheme, options, viewport = { width: 420, height: 760 }, reducedMotion = "no-preference") {
  const context = await browser.newContext({ viewport, colorScheme: scheme, reducedMotion });
  const page = await context.newPage();
  const errors = [];
  page.on("pageerror", (e) => errors.push(e.message));
  await page.addInitScript(fakeHost, { label: "main", accepted: false, platform: "macos", ...options });
  await page.goto(`${origin}/`);
  await page.getByTestId("timer-screen").waitFor();
  return { context, page, errors };
}

test("a fresh install shows the recording notice, and accepting it starts the timer", async () => {
  const { context, page, errors } = await openMain("light", { accepted: false });
  await page.getByText("Landing page hero").waitFor();
  await page.getByRole("button", { name: "Start timer" }).click();
  const notice = page.getByTestId("recording-notice");
  await notice.waitFor();
  await page.getByRole("heading", { name: "Before the clock starts" }).waitFor();
  assert.deepEqual(await callsOf(page, "start_tracking"), [], "nothing is tracked before the answer");
  // The notice's modal is a framed panel of the squared layer.
  const panel = await page.evaluate(() => {
    const el = document.querySelector('[role="dialog"].hl-notice');
    const corner = getComputedStyle(el, "::before");
    return { hud: el.getAttribute("data-hud"), radius: getComputedStyle(el).borderTopLeftRadius, corner: [corner.width, corner.height] };
  });
  assert.deepEqual(panel, { hud: "panel", radius: "0px", corner: ["13px", "13px"] });
  await page.waitForTimeout(300); // let the entrance animation finish for the picture
  await page.screenshot({ path: join(artifacts, "recording-notice-light.png") });

  await page.getByRole("button", { name: "Start the timer" }).click();
  await notice.waitFor({ state: "detached" });
  await page.getByText("Tracking").waitFor();
  const allowed = await callsOf(page, "set_recording_allowed");
  assert.deepEqual(allowed.at(-1), { allowed: true });
  assert.equal(await page.evaluate(() => localStorage.getItem("tallomer.recording-notice.usr_demo")), "3");
  assert.deepEqual(await callsOf(page, "start_tracking"), [{ sessionId: "sess_e2e_9", taskId: "WEB-12", workspaceId: "ws_acme" }]);
  assert.deepEqual(errors, []);
  await context.close();
});

test("declining the notice starts nothing and says so", async () => {
  const { context, page, errors } = await openMain("dark", { accepted: false });
  await page.getByText("Landing page hero").waitFor();
  await page.getByRole("button", { name: "Start timer" }).click();
  await page.getByTestId("recording-notice").waitFor();
  await page.waitForTimeout(300);
  await page.screenshot({ path: join(artifacts, "recording-notice-dark.png") });
  await page.getByRole("button", { name: "Not now" }).click();
  await page.getByText("Timer not started. Nothing was recorded.").waitFor();
  assert.equal((await callsOf(page, "api_request")).filter((a) => a.path.endsWith("/timer/start")).length, 0);

  // The toast in the 420 px window: our layout, not the library's narrow-screen one.
  await page.locator("[data-sonner-toast][data-mounted=true]").waitFor();
  await settledIn(page, "[data-sonner-toaster]"); // past the toast's entrance
  const layout = await page.evaluate(() => {
    const box = (el) => el.getBoundingClientRect();
    const toaster = document.querySelector("[data-sonner-toaster]");
    const toast = toaster.querySelector("[data-sonner-toast]");
    const close = toast.querySelector("[data-close-button]");
    const icon = toast.querySelector("[data-icon]");
    const mascot = icon?.querySelector(".hl-toast-mascot");
    const [t, c, i] = [box(toast), box(close), box(icon)];
    return {
      toasterTop: Math.round(box(toaster).top),
      toasterWidth: Math.round(box(toaster).width),
      toastLeft: Math.round(t.left),
      toastWidth: Math.round(t.width),
      // Measured from the inside of the toast's 1 px border, where positioning starts.
      closeRight: Math.round(t.right - toast.clientLeft - c.right),
      closeCentre: Math.round(c.top + c.height / 2 - (t.top + t.height / 2)),
      closeSize: [Math.round(c.width), Math.round(c.height)],
      closeRadius: getComputedStyle(close).borderTopLeftRadius,
      closeGround: getComputedStyle(close).backgroundColor,
      iconSize: [Math.round(i.width), Math.round(i.height)],
      mood: mascot?.getAttribute("data-mood"),
      ground: getComputedStyle(toast).backgroundColor,
    };
  });
  assert.deepEqual(layout, {
    toasterTop: 44,
    toasterWidth: 348,
    toastLeft: 36,
    toastWidth: 348,
    closeRight: 10,
    closeCentre: 0,
    closeSize: [20, 20],
    closeRadius: "0px",
    closeGround: "rgb(26, 28, 33)",
    iconSize: [58, 48],
    mood: "oops",
    ground: "rgb(26, 28, 33)",
  });
  await page.screenshot({ path: join(artifacts, "toast-dark.png") });
  assert.deepEqual(errors, []);
  await context.close();
});

const NO_PAGE_ADDRESS = /^The address of the page a browser tab is on: browsers on this computer do not tell Tallomer/;

for (const [platform, scheme] of [
  ["linux", "light"],
  ["linux", "dark"],
  ["macos", "light"],
]) {
  test(`the notice says whether a browser tab's address is recorded, as ${platform} decides, in the notice and in settings (${scheme})`, async () => {
    const { context, page, errors } = await openMain(scheme, { accepted: false, platform });
    const addresses = platform === "macos";
    await page.getByText("Landing page hero").waitFor();
    await page.getByRole("button", { name: "Start timer" }).click();
    const notice = page.getByTestId("recording-notice");
    await notice.waitFor();
    const recorded = notice.locator("section").first();
    const never = notice.locator("section").nth(1);
    await recorded.getByText(/^Which app is in front/).waitFor();
    assert.equal(await recorded.getByText(/the address of the page it is on, in full/).count(), addresses ? 1 : 0);
    assert.equal(await never.getByText(NO_PAGE_ADDRESS).count(), addresses ? 0 : 1);
    await settledIn(page, '[role="dialog"]');
    await notice.getByText(/^What you type/).scrollIntoViewIfNeeded();
    await page.screenshot({ path: join(artifacts, `recording-notice-${platform}-${scheme}.png`) });
    await page.getByRole("button", { name: "Not now" }).click();
    await notice.waitFor({ state: "detached" });

    // The settings screen shows the same body, beside the permissions panel only on macOS.
    await page.getByTitle("Settings").click();
    await page.getByRole("button", { name: /Apps, window titles and sites/ }).click();
    await page.getByText("Who sees it").waitFor();
    assert.equal(await page.getByText(/the address of the page it is on, in full/).count(), addresses ? 1 : 0);
    assert.equal(await page.getByText(NO_PAGE_ADDRESS).count(), addresses ? 0 : 1);
    assert.equal(await page.getByText("Permissions", { exact: true }).count(), addresses ? 1 : 0);
    assert.deepEqual(errors, []);
    await context.close();
  });
}

test("the idle-return dialog greets the user back", async () => {
  const { context, page, errors } = await openMain("light", { accepted: true });
  await page.getByText("Landing page hero").waitFor();
  await page.evaluate(() =>
    window.__TALLOMER_IPC__.deliver({ event: "hourloom:back-from-idle", payload: { workspaceId: "ws_acme", sessionId: "s1", awaySeconds: 3 * 3600 } }),
  );
  await page.getByRole("heading", { name: "Welcome back. You were away 3h 00m." }).waitFor();
  await page.getByRole("button", { name: "It was work" }).click();
  const waiting = page.getByRole("button", { name: "Count as work" });
  assert.equal(await waiting.isDisabled(), true);
  // The button fades to its disabled look; wait out the fade before reading it.
  await waiting.evaluate((el) => Promise.all(el.getAnimations().map((a) => a.finished.catch(() => undefined))));
  assert.equal(await waiting.evaluate((el) => getComputedStyle(el).opacity), "0.55");
  await page.getByLabel("What was it?").fill("Sprint planning call");
  await page.getByText("0h 45m").click();
  await page.getByRole("button", { name: "Count 0h 45m" }).waitFor();
  await page.waitForTimeout(300);
  await page.screenshot({ path: join(artifacts, "idle-return-light.png") });
  assert.deepEqual(errors, []);
  await context.close();
});

test("each screen opens at its top, however far the one before was scrolled", async () => {
  // A short window, so both screens are taller than it and scroll.
  const { context, page, errors } = await openMain("light", { accepted: true }, { width: 420, height: 300 });
  await page.getByText("Landing page hero").waitFor();
  // Switches with the button named `name` and reads, in the first frame of the new screen,
  // whether it is there and how far the page is scrolled.
  const switchWith = (name, screen) =>
    page.evaluate(
      ([name, screen]) => {
        document.querySelector(`button[aria-label="${name}"]`).click();
        return new Promise((r) =>
          requestAnimationFrame(() => r({ shown: document.querySelector(`[data-testid="${screen}"]`) !== null, scrollY: window.scrollY })),
        );
      },
      [name, screen],
    );
  const scrollToBottom = () =>
    page.evaluate(() => {
      window.scrollTo(0, document.scrollingElement.scrollHeight);
      return window.scrollY;
    });

  assert.ok((await scrollToBottom()) > 0, "the timer screen does not scroll in a 300 px window");
  assert.deepEqual(await switchWith("Settings", "settings-screen"), { shown: true, scrollY: 0 });
  await page.getByText("Quit Tallomer").waitFor();
  assert.ok((await scrollToBottom()) > 0, "the settings screen does not scroll in a 300 px window");
  assert.deepEqual(await switchWith("Close settings", "timer-screen"), { shown: true, scrollY: 0 });
  assert.deepEqual(errors, []);
  await context.close();
});

test("asking for reduced motion leaves the clock's slide and the mood face's wobble and pulse running", async () => {
  const { context, page, errors } = await openMain("light", { accepted: true }, undefined, "reduce");
  await page.getByText("Landing page hero").waitFor();
  await page.getByRole("button", { name: "Next clock design" }).click();
  const slide = await page.getByTestId("clock-drawn").evaluate((el) => getComputedStyle(el).animationName);
  assert.equal(slide, "hl-slideRA");
  await page.locator(".hl-mood-button").click();
  const face = await page.evaluate(() => {
    const wobbling = document.querySelector('[data-testid="mood-face-still"][style*="hl-wobble"]');
    const stroke = wobbling?.querySelector('[style*="hl-pulse"]');
    return wobbling && [getComputedStyle(wobbling).animationName, getComputedStyle(stroke).animationName];
  });
  assert.deepEqual(face, ["hl-wobble", "hl-pulse"]);
  assert.deepEqual(errors, []);
  await context.close();
});

for (const face of ["Digital", "Flip", "Classic", "Aura", "Dial"]) {
  test(`the ${face} clock design animates from the generated file`, async () => {
    const ids = { Digital: "digital", Flip: "flip", Classic: "analog", Aura: "aura", Dial: "dial" };
    const { context, page, errors } = await openMain("dark", { accepted: true });
    await page.evaluate((id) => localStorage.setItem("hourlooms_clock_face", id), ids[face]);
    const requests = [];
    page.on("request", (r) => requests.push(r.url()));
    await page.reload();
    await page.getByTestId("timer-screen").waitFor();
    await page.locator(".hl-cf-anim[data-live]").waitFor({ timeout: 15000 });
    assert.equal(await page.getByTestId("clock-drawn").count(), 0, "the drawn design gives way to the canvas");
    const canvas = page.locator(".hl-cf-anim canvas");
    await page.getByRole("button", { name: "Start timer" }).click();
    await page.getByText("Tracking").waitFor();
    await page.locator(".hl-cf-anim[data-live]").waitFor({ timeout: 15000 });
    // Each shot follows a change of the elapsed second; the canvas draws it in a frame of its own.
    const elapsed = page.getByTestId("clock-face");
    const nextSecond = async () => {
      const shown = await elapsed.getAttribute("aria-label");
      await page.waitForFunction((shown) => document.querySelector("[data-testid=clock-face]").getAttribute("aria-label") !== shown, shown);
    };
    await nextSecond();
    const first = await canvas.screenshot({ path: join(artifacts, `clock-${ids[face]}-1.png`) });
    await nextSecond();
    let second = await canvas.screenshot({ path: join(artifacts, `clock-${ids[face]}-2.png`) });
    for (const until = Date.now() + 15_000; first.equals(second) && Date.now() < until; ) {
      await nextSecond();
      second = await canvas.screenshot({ path: join(artifacts, `clock-${ids[face]}-2.png`) });
    }
    assert.notDeepEqual(first, second, "two frames of the clock differ");
    assert.ok(requests.some((u) => u === `${origin}/rive/mira-clocks.riv`), "the clock file comes from our own origin");
    assert.deepEqual(errors, []);
    await context.close();
  });
}

test("the release history draws its cards with 12 px corners", async () => {
  const context = await browser.newContext({ viewport: { width: 520, height: 640 } });
  const page = await context.newPage();
  await page.addInitScript(fakeHost, { label: "changelog", accepted: true, platform: "macos" });
  await page.addInitScript(() => {
    window.__HOURLOOMS_VIEW__ = "changelog";
  });
  await page.goto(`${origin}/`);
  const card = page.getByText("v0.9.7", { exact: true }).locator("xpath=ancestor::li[1]");
  await card.waitFor();
  assert.equal(await card.evaluate((el) => getComputedStyle(el).borderTopLeftRadius), "12px");
  await page.screenshot({ path: join(artifacts, "release-history.png") });
  await context.close();
});

for (const scheme of ["light", "dark"]) {
  test(`the settings screen with its permission panel (${scheme})`, async () => {
    const { context, page, errors } = await openMain(scheme, { accepted: true });
    await page.getByRole("button", { name: "Settings" }).click();
    const settings = page.getByTestId("settings-screen");
    await settings.waitFor();
    await page.getByText("2 need access").waitFor();
    await page.getByText("Tallomer v0.9.7", { exact: true }).first().waitFor();
    await page.getByRole("button", { name: /Permissions/ }).click();
    await page.getByText("Arc tabs").waitFor();
    const look = await page.evaluate(() => {
      const labels = [...document.querySelectorAll(".hl-settings .hl-sec")];
      return {
        labels: labels.map((e) => e.textContent),
        numbered: labels.every((e) => getComputedStyle(e, "::before").content.startsWith("counter(hl-sec")),
        font: getComputedStyle(document.querySelector(".hl-screen-title")).fontFamily,
      };
    });
    assert.deepEqual(look.labels, ["Appearance", "Reminders", "What Tallomer records", "Permissions", "About", "Account", "Data"]);
    assert.ok(look.numbered, "each section label carries its running number");
    assert.match(look.font, /Saira/);
    await page.waitForTimeout(300);
    await page.screenshot({ path: join(artifacts, `settings-${scheme}.png`), fullPage: true });

    await page.getByRole("button", { name: /Apps, window titles and sites/ }).click();
    await page.getByText("Who sees it").waitFor();
    await page.getByRole("button", { name: "Close settings" }).click();
    await page.getByTestId("timer-screen").waitFor();
    assert.deepEqual(errors, []);
    await context.close();
  });
}

for (const scheme of ["light", "dark"]) {
  test(`the nudge popup renders on a transparent page and reports ready (${scheme})`, async () => {
    const context = await browser.newContext({ viewport: { width: 340, height: 116 }, colorScheme: scheme });
    const page = await context.newPage();
    const errors = [];
    page.on("pageerror", (e) => errors.push(e.message));
    await page.addInitScript(fakeHost, { label: "nudge-1", accepted: true, platform: "macos" });
    await page.addInitScript(() => {
      window.__HOURLOOMS_VIEW__ = "nudge";
      // When the view first shows, to time the ready signal from its mount.
      new MutationObserver((_, observer) => {
        if (!document.querySelector("[data-testid=nudge]")) return;
        window.__nudgeMountedAt = performance.now();
        observer.disconnect();
      }).observe(document, { childList: true, subtree: true });
    });
    await page.goto(`${origin}/`);
    await page.getByText("No timer running").waitFor();
    await page.waitForFunction(() => window.__testCalls.some((c) => c.cmd === "nudge_ready"));
    const look = await page.evaluate(() => {
      const bg = (el) => getComputedStyle(el).backgroundColor;
      const card = document.querySelector("[data-slot=card]").getBoundingClientRect();
      const ready = window.__testCalls.filter((c) => c.cmd === "nudge_ready");
      return {
        html: document.documentElement.classList.contains("hl-nudge-view"),
        backgrounds: [bg(document.documentElement), bg(document.body), bg(document.getElementById("root"))],
        // Whether the background would fade in from a frame painted before the view's script ran (a busy machine).
        fades: [document.documentElement, document.body, document.getElementById("root")].map(
          (el) => getComputedStyle(el).transitionDuration,
        ),
        card: [card.width, card.height],
        readyCount: ready.length,
        readyAfterMount: ready[0].at - window.__nudgeMountedAt,
        commands: window.__testCalls.map((c) => c.cmd),
      };
    });
    assert.ok(look.html);
    assert.deepEqual(look.backgrounds, ["rgba(0, 0, 0, 0)", "rgba(0, 0, 0, 0)", "rgba(0, 0, 0, 0)"]);
    // The page is transparent from the first frame the host can show, not after a fade.
    assert.deepEqual(look.fades, ["0s", "0s", "0s"]);
    assert.deepEqual(look.card, [316, 92]);
    assert.equal(look.readyCount, 1);
    // Sent after the view mounted (the host shows the window only then); how soon is perf.bench.mjs's figure.
    assert.ok(look.readyAfterMount >= 0, `ready ${look.readyAfterMount} ms after mount`);
    for (const cmd of ["auth_session", "update_tray_title", "app_environment"]) assert.ok(!look.commands.includes(cmd), cmd);
    await page.screenshot({ path: join(artifacts, `nudge-${scheme}.png`), omitBackground: true });

    await page.getByText("No timer running").click();
    await page.getByRole("button", { name: "Not now" }).click();
    const nudgeCalls = await page.evaluate(() => window.__testCalls.filter((c) => c.cmd.startsWith("nudge_")).map((c) => c.cmd));
    assert.deepEqual(nudgeCalls, ["nudge_ready", "nudge_open", "nudge_close"]);
    assert.deepEqual(errors, []);
    await context.close();
  });
}
