// The timer screen in a real browser: the built page on 127.0.0.1 with a
// stand-in host whose api_request answers like the service (the seeded
// Acme Studio world), from a start that needs a section to the stop.
import { test } from "node:test";
import assert from "node:assert/strict";
import { join } from "node:path";
import { artifacts, browserForTests } from "./harness.mjs";
import { signedInHost } from "./signedInHost.mjs";

let origin;
let browser;
browserForTests((opened) => ({ origin, browser } = opened));

const callsOf = (page, cmd) => page.evaluate((c) => window.__testCalls.filter((x) => x.cmd === c).map((x) => x.args), cmd);

for (const scheme of ["light", "dark"]) {
  test(`starts a sectioned task, tracks it and stops it with a note (${scheme})`, async () => {
    const context = await browser.newContext({ viewport: { width: 420, height: 760 }, colorScheme: scheme });
    const page = await context.newPage();
    const errors = [];
    page.on("pageerror", (e) => errors.push(e.message));
    await page.addInitScript(signedInHost);
    await page.goto(`${origin}/`);
    await page.getByTestId("timer-screen").waitFor();
    await page.getByText("Checkout flow").waitFor();
    await page.getByText("Acme Studio › Website Relaunch").waitFor();
    await page.getByText("3h 45m").waitFor();
    await page.getByText("Good morning, Demo").or(page.getByText("Good afternoon, Demo")).or(page.getByText("Good evening, Demo")).waitFor();
    await page.screenshot({ path: join(artifacts, `timer-idle-${scheme}.png`) });

    await page.getByTitle("Change project & task").click();
    await page.getByTestId("task-picker").waitFor();
    await page.getByTestId("task-picker").getByText("Website Relaunch", { exact: true }).click();
    await page.getByText("Step 2 of 2 — pick the task to track").waitFor();
    await page.getByText("1h 02m logged").waitFor();
    await page.waitForTimeout(450); // let the entrance animations finish for the picture
    await page.screenshot({ path: join(artifacts, `task-picker-${scheme}.png`) });
    await page.getByTestId("task-picker").getByText("Checkout flow", { exact: true }).click();
    await page.getByTestId("task-picker").waitFor({ state: "detached" });

    await page.getByRole("button", { name: "Start timer" }).click();
    const picker = page.getByTestId("section-picker");
    await picker.waitFor();
    await page.getByText("3 sections · 1 done").waitFor();
    await page.getByRole("button", { name: "Start 01" }).waitFor();
    await page.waitForTimeout(450); // let the entrance animations finish for the picture
    await page.screenshot({ path: join(artifacts, `section-picker-${scheme}.png`) });
    await page.keyboard.press("2");
    await page.keyboard.press("Enter");
    await picker.waitFor({ state: "detached" });

    await page.getByText("Tracking").waitFor();
    await page.getByText("› Build").first().waitFor();
    await page.getByText(/^Session started /).waitFor();
    const starts = (await callsOf(page, "api_request")).filter((a) => a.path.endsWith("/timer/start")).map((a) => a.body);
    assert.deepEqual(starts, [
      { projectCode: "WEB", taskCode: "WEB-14", source: "desktop" },
      { projectCode: "WEB", taskCode: "WEB-14", sectionId: "sec_web14_build", source: "desktop" },
    ]);
    assert.deepEqual(await callsOf(page, "start_session_tracking"), [{ workspaceId: "ws_acme", sessionId: "sess_e2e_1" }]);
    assert.deepEqual(await callsOf(page, "start_tracking"), [{ sessionId: "sess_e2e_1", taskId: "WEB-14", workspaceId: "ws_acme" }]);
    await page.waitForFunction(() => window.__testCalls.some((c) => c.cmd === "start_activity_sync"));
    assert.deepEqual((await callsOf(page, "update_tray_menu")).at(-1), { running: true, activeLabel: "WEB-14 › Build" });
    await page.waitForFunction(() => window.__testCalls.filter((c) => c.cmd === "update_tray_title" && c.args.title === "00:01").length > 0);
    await page.screenshot({ path: join(artifacts, `timer-running-${scheme}.png`) });

    await page.getByRole("button", { name: "Stop timer" }).click();
    await page.getByTestId("stop-dialog").waitFor();
    await page.getByPlaceholder("What did you work on? (optional) — kept with this session").fill("  Wired the payment form ");
    await page.waitForTimeout(450); // let the entrance animations finish for the picture
    await page.screenshot({ path: join(artifacts, `stop-dialog-${scheme}.png`) });
    await page.getByRole("button", { name: "Stop & submit session" }).click();
    await page.getByTestId("stop-dialog").waitFor({ state: "detached" });
    await page.getByText("Awaiting").waitFor();
    const stops = (await callsOf(page, "api_request")).filter((a) => a.path.endsWith("/timer/stop")).map((a) => a.body);
    assert.deepEqual(stops, [{ notes: "Wired the payment form" }]);
    const after = await page.evaluate(() => window.__testCalls.map((c) => c.cmd));
    for (const cmd of ["stop_tracking", "end_session_tracking", "stop_activity_sync"]) assert.ok(after.includes(cmd), cmd);
    assert.deepEqual(errors, []);
    await context.close();
  });
}
