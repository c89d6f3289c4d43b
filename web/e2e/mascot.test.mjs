// The mascot in a real browser: the sign-in screen loads the runtime, its
// renderer and the ground's animation file from our own origin only, and the
// state machine draws the character.
import { test } from "node:test";
import assert from "node:assert/strict";
import { join } from "node:path";
import { artifacts, fakeHost, browserForTests } from "./harness.mjs";

let origin;
let browser;
browserForTests((opened) => ({ origin, browser } = opened));

// Share of the mascot canvas that the animation has drawn on.
function paintedShare() {
  const canvas = document.querySelector('[data-testid="mascot"] canvas');
  if (!canvas || canvas.width === 0) return 0;
  const data = canvas.getContext("2d").getImageData(0, 0, canvas.width, canvas.height).data;
  let lit = 0;
  for (let i = 3; i < data.length; i += 4) if (data[i] > 0) lit++;
  return lit / (data.length / 4);
}

for (const scheme of ["light", "dark"]) {
  test(`the sign-in mascot draws from its ${scheme}-ground file`, async () => {
    const context = await browser.newContext({ colorScheme: scheme, viewport: { width: 420, height: 720 } });
    const page = await context.newPage();
    const requests = [];
    page.on("request", (r) => requests.push(r.url()));
    await page.addInitScript(fakeHost);
    await page.goto(origin);
    await page.getByTestId("sign-in").waitFor();
    // The character fills a good part of its box once the file has loaded and drawn.
    await page.waitForFunction(`(${paintedShare})() > 0.1`, null, { timeout: 15000 });
    const file = scheme === "dark" ? "/rive/mira-mascot-dark.riv" : "/rive/mira-mascot.riv";
    assert.equal(requests.filter((u) => u === origin + file).length, 1);
    assert.equal(requests.filter((u) => u.endsWith("/rive/rive.wasm")).length, 1);
    assert.deepEqual(requests.filter((u) => !u.startsWith(origin)), []);
    // Typing makes the mascot hop and look along the field; the box keeps its size.
    await page.getByLabel("Work email").fill("ada@exa");
    const box = await page.getByTestId("mascot").boundingBox();
    assert.equal(Math.round(box.width), 156);
    assert.equal(Math.round(box.height), 130);
    await page.getByTestId("mascot").screenshot({ path: join(artifacts, `mascot-${scheme}.png`) });
    await page.screenshot({ path: join(artifacts, `sign-in-mascot-${scheme}.png`) });
    await context.close();
  });
}
