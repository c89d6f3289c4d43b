// Emoji in a note draw as colour glyphs in the page's faces, not as empty boxes:
// the built page in Debian's chromium with the fonts the set-up installs.
import { test } from "node:test";
import assert from "node:assert/strict";
import { join } from "node:path";
import { artifacts, browserForTests } from "./harness.mjs";
import { runningTimer, signedInHost } from "./signedInHost.mjs";

let origin;
let browser;
browserForTests((opened) => ({ origin, browser } = opened));

/** How many pixels of a PNG are plainly coloured (not grey), read back through the page's own canvas. */
function colouredPixels(page, png) {
  return page.evaluate(async (base64) => {
    const bytes = Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
    const bitmap = await createImageBitmap(new Blob([bytes], { type: "image/png" }));
    const canvas = new OffscreenCanvas(bitmap.width, bitmap.height);
    const context = canvas.getContext("2d");
    context.drawImage(bitmap, 0, 0);
    const { data } = context.getImageData(0, 0, bitmap.width, bitmap.height);
    let coloured = 0;
    for (let i = 0; i < data.length; i += 4) {
      const [r, g, b] = [data[i], data[i + 1], data[i + 2]];
      if (Math.max(r, g, b) - Math.min(r, g, b) > 80) coloured++;
    }
    return coloured;
  }, png.toString("base64"));
}

test("an emoji typed into the stop note draws in colour", async () => {
  const context = await browser.newContext({ viewport: { width: 420, height: 760 }, colorScheme: "light" });
  const page = await context.newPage();
  const errors = [];
  page.on("pageerror", (e) => errors.push(e.message));
  await page.addInitScript(signedInHost, { running: runningTimer("sess_emoji") });
  await page.goto(`${origin}/`);
  await page.getByRole("button", { name: "Stop timer" }).click();
  const note = page.getByPlaceholder("What did you work on? (optional) — kept with this session");
  await note.waitFor();

  // The same field, once with plain words (a grey box around grey text) and once with emoji.
  await note.fill("Shipped it");
  const plain = await colouredPixels(page, await note.screenshot());
  await note.fill("Shipped it 🎉🚀✅");
  await page.getByTestId("stop-dialog").screenshot({ path: join(artifacts, "emoji-note.png") });
  const withEmoji = await colouredPixels(page, await note.screenshot());

  const face = await note.evaluate((el) => getComputedStyle(el).fontFamily);
  assert.match(face, /"Noto Color Emoji"$/);
  assert.ok(withEmoji > plain + 100, `emoji drew ${withEmoji - plain} coloured pixels`);
  assert.deepEqual(errors, []);
  await context.close();
});
