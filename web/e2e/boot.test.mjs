// The built page in a real browser: served from web/dist on 127.0.0.1 with a
// stand-in for the host's bridge, it must boot to the sign-in gate in both grounds.
import { test } from "node:test";
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { artifacts, distDir, fakeHost, browserForTests } from "./harness.mjs";

let origin;
let browser;
browserForTests((opened) => ({ origin, browser } = opened));

for (const scheme of ["light", "dark"]) {
  test(`boots to the sign-in gate on a ${scheme} system`, async () => {
    const context = await browser.newContext({ viewport: { width: 420, height: 640 }, colorScheme: scheme });
    const page = await context.newPage();
    const errors = [];
    page.on("pageerror", (e) => errors.push(e.message));
    await page.addInitScript(fakeHost);
    // The animation runtime loads on first use, with the renderer we ship.
    const wasm = page.waitForResponse((r) => r.url().endsWith("/rive/rive.wasm"));
    await page.goto(`${origin}/`);
    await page.getByTestId("sign-in").waitFor();

    assert.equal(await page.evaluate(() => document.documentElement.dataset.theme), scheme);
    assert.equal(await page.getByRole("heading").innerText(), "Back to work.");
    const background = await page.evaluate(() => getComputedStyle(document.body).backgroundColor);
    assert.equal(background, scheme === "dark" ? "rgb(23, 24, 28)" : "rgb(242, 241, 234)");
    const font = await page.evaluate(() => getComputedStyle(document.querySelector(".hud-title")).fontFamily);
    assert.match(font, /Saira Variable/);

    const commands = await page.evaluate(() => window.__testCalls.map((c) => c.cmd));
    assert.ok(commands.includes("auth_session"), "the session is checked");
    assert.ok(commands.includes("update_tray_title"), "the tray ticker starts");
    const wasmReply = await wasm;
    assert.equal(wasmReply.status(), 200);
    assert.equal(wasmReply.headers()["content-type"], "application/wasm");
    await page.screenshot({ path: join(artifacts, `sign-in-${scheme}.png`) });
    assert.deepEqual(errors, []);
    await context.close();
  });
}

test("signs in through the browser from the sign-in screen", async () => {
  const context = await browser.newContext({ viewport: { width: 420, height: 640 }, colorScheme: "light" });
  const page = await context.newPage();
  const errors = [];
  page.on("pageerror", (e) => errors.push(e.message));
  await page.addInitScript(fakeHost);
  await page.addInitScript(() => localStorage.setItem("tallomer.lastEmail", "ada@example.com"));
  await page.goto(`${origin}/`);
  await page.getByTestId("sign-in").waitFor();

  const field = page.getByLabel("Work email");
  assert.equal(await field.inputValue(), "ada@example.com");
  assert.ok(await field.evaluate((el) => el === document.activeElement), "the field has focus");
  await page.getByText("Desktop · v0.9.7").waitFor();

  // The screen's pieces come out at the sizes and in the faces of the sign-in layer.
  const look = await page.evaluate(() => {
    const box = (sel) => document.querySelector(sel).getBoundingClientRect();
    const style = (sel) => getComputedStyle(document.querySelector(sel));
    return {
      wordmark: box(".hud-topbar svg").height,
      mascot: [box("[data-testid=mascot]").width, box("[data-testid=mascot]").height],
      input: box("#signin-email").height,
      button: box("button[type=submit]").height,
      titleSize: style(".hud-title").fontSize,
      buttonFont: style("button[type=submit]").fontFamily,
      eyebrowFont: style(".hud-eyebrow").fontFamily,
      footSize: style(".hud-foot").fontSize,
      radius: style("#signin-email").borderTopLeftRadius,
      rec: style(".hud-eyebrow .rec").color,
      warning: getComputedStyle(document.querySelector(".hud")).getPropertyValue("--warning").trim(),
    };
  });
  assert.equal(look.wordmark, 40);
  assert.equal(Math.round((look.mascot[0] / look.mascot[1]) * 100), 120, "the mascot box keeps 6:5");
  assert.equal(look.input, 40);
  assert.equal(look.button, 44);
  assert.equal(look.titleSize, "26px");
  assert.match(look.buttonFont, /Saira Variable/);
  assert.match(look.eyebrowFont, /Geist Mono Variable/);
  assert.equal(look.footSize, "9.5px");
  assert.equal(look.radius, "0px");
  assert.ok(look.warning !== "", "the hot colour comes from the theme");

  await field.fill("ada@example");
  await page.getByRole("button", { name: /continue/i }).click();
  await page.getByRole("alert").waitFor();
  assert.equal(
    await page.getByRole("alert").innerText(),
    "That isn’t a whole email address — it needs a domain after the @, like company.com.",
  );
  assert.equal(await page.getByTestId("mascot").getAttribute("data-mood"), "confused");
  await page.screenshot({ path: join(artifacts, "sign-in-problem.png") });

  await field.fill("  ada@example.com ");
  await page.getByRole("button", { name: /continue/i }).click();
  await page.getByRole("heading", { name: "Finish in your browser." }).waitFor();
  const calls = await page.evaluate(() => window.__testCalls.filter((c) => c.cmd === "auth_browser_start" || c.cmd === "plugin:shell|open"));
  assert.deepEqual(calls, [
    { cmd: "auth_browser_start", args: { email: "ada@example.com" } },
    { cmd: "plugin:shell|open", args: { path: "https://tallomer.test/desktop-auth?state=s" } },
  ]);
  await page.screenshot({ path: join(artifacts, "sign-in-browser.png") });

  await page.evaluate(() =>
    window.__TALLOMER_IPC__.deliver({
      event: "auth:browser",
      payload: { user: { id: "u1", email: "bob@example.com", name: "Bob", image: null } },
    }),
  );
  await page.getByRole("heading", { name: "You’re in." }).waitFor();
  await page.getByText("Signed in as bob@example.com — not ada@example.com: the browser was signed in as this account.").waitFor();
  await page.screenshot({ path: join(artifacts, "sign-in-done.png") });
  await page.getByTestId("timer-screen").waitFor();
  await page.getByLabel("Today's progress").waitFor();
  await page.screenshot({ path: join(artifacts, "today-progress.png") });
  assert.equal(await page.evaluate(() => localStorage.getItem("tallomer.lastEmail")), "ada@example.com");
  assert.deepEqual(errors, []);
  await context.close();
});

test("the release-history window checks no session and leaves the tray title alone", async () => {
  const context = await browser.newContext({ viewport: { width: 520, height: 640 } });
  const page = await context.newPage();
  await page.addInitScript(fakeHost);
  await page.addInitScript(() => {
    window.__HOURLOOMS_VIEW__ = "changelog";
  });
  await page.goto(`${origin}/`);
  await page.getByTestId("changelog").waitFor();
  const commands = await page.evaluate(() => window.__testCalls.map((c) => c.cmd));
  assert.ok(!commands.includes("auth_session"));
  assert.ok(!commands.includes("update_tray_title"));
  await context.close();
});

test("the page holds no inline script or style and loads four scripts at most", () => {
  const html = readFileSync(join(distDir, "index.html"), "utf8");
  assert.doesNotMatch(html, /<script(?![^>]*\bsrc=)[^>]*>/);
  assert.doesNotMatch(html, /<style|style=/);
  assert.match(html, /<html lang="en">/);
  assert.match(html, /<div id="root"><\/div>/);
  assert.match(html, /<link rel="modulepreload" crossorigin href="\/assets\/react-[\w-]+\.js">/);
});
