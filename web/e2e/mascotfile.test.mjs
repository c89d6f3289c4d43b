// The mascot animation files under the real runtime: a still mood comes to
// rest once loaded, and each eyelid pose of a blink shows in the very draw
// that follows its input write, with no frame loop to play it.
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, describe, it } from "node:test";
import { EYE_POSES, mascotFileBytes } from "../scripts/make-rive.mjs";
import { frames, openClockPage } from "./clockFile.mjs";

const GROUNDS = ["light", "dark"];
const filePath = (ground) =>
  join(import.meta.dirname, "..", "public", "rive", ground === "dark" ? "mira-mascot-dark.riv" : "mira-mascot.riv");

/** Loads the served mascot file on the page's canvas, mood "watch" (still), and waits for its machine to rest. */
async function showMascot(page, src) {
  await page.evaluate(
    (src) =>
      new Promise((done, fail) => {
        const { Rive, RuntimeLoader, Layout, Fit } = window.rive;
        RuntimeLoader.setWasmUrl("/rive.wasm");
        window.__mascot?.cleanup();
        const mascot = new Rive({
          src,
          canvas: document.getElementById("clock"),
          stateMachine: "Mascot",
          autoplay: true,
          enableSettling: true,
          layout: new Layout({ fit: Fit.Contain }),
          onLoad: () => {
            mascot.resizeDrawingSurfaceToCanvas();
            const inputs = Object.fromEntries(mascot.stateMachineInputs("Mascot").map((input) => [input.name, input]));
            inputs.mood.value = 30;
            window.__mascot = mascot;
            window.__inputs = inputs;
            done();
          },
          onLoadError: () => fail(new Error("the file did not load")),
        });
      }),
    src,
  );
  for (let i = 0; i < 120; i += 5) {
    if (await page.evaluate(() => window.__mascot.isSettled)) return true;
    await frames(page, 5);
  }
  return false;
}

/**
 * Writes each eyelid pose in turn and draws it out of the loop, as the view does, reading the canvas in the
 * same task: answers the white (eye) pixels shown after each, starting with the pose at rest.
 */
function drawPoses(page, poses) {
  return page.evaluate((poses) => {
    const canvas = document.getElementById("clock");
    const whites = () => {
      const { data } = canvas.getContext("2d").getImageData(0, 0, canvas.width, canvas.height);
      let n = 0;
      for (let i = 0; i < data.length; i += 4) if (data[i] > 240 && data[i + 1] > 240 && data[i + 2] > 240 && data[i + 3] > 240) n++;
      return n;
    };
    const shown = [whites()];
    for (const pose of poses) {
      // The loop is stopped first: the write would otherwise wake it, and the draw wait for its frame.
      window.__mascot.stopRendering();
      window.__inputs.blink.value = pose;
      window.__mascot.drawFrame();
      window.__mascot.stopRendering();
      shown.push(whites());
    }
    return shown;
  }, poses);
}

describe("mascot animation files", () => {
  let browser;
  before(async () => {
    browser = await openClockPage(Object.fromEntries(GROUNDS.map((ground) => [`/${ground}.riv`, mascotFileBytes(ground)])));
  });
  after(async () => {
    await browser?.close();
  });

  for (const ground of GROUNDS) {
    it(`the ${ground}-ground file is the one the generator makes`, () => {
      assert.ok(Buffer.compare(readFileSync(filePath(ground)), mascotFileBytes(ground)) === 0, "run `node scripts/make-rive.mjs`");
    });

    it(`the ${ground}-ground mascot rests in a still mood and draws each blink pose at once`, async () => {
      const { page } = browser;
      assert.ok(await showMascot(page, `/${ground}.riv`), "the machine keeps animating in a still mood");
      const half = EYE_POSES.findIndex((p) => p.name === "eyes-half");
      const shut = EYE_POSES.findIndex((p) => p.name === "blink");
      const open = EYE_POSES.findIndex((p) => p.name === "eyes-open");
      const [rest, halfShown, shutShown, openShown] = await drawPoses(page, [half, shut, open]);
      assert.ok(rest > 500, `open eyes show ${rest} white pixels`);
      assert.ok(halfShown < rest * 0.75, `half-shut eyes show ${halfShown} of ${rest} white pixels`);
      assert.ok(shutShown < halfShown * 0.5, `shut eyes show ${shutShown} white pixels, half-shut ones ${halfShown}`);
      assert.equal(openShown, rest, "the eyes open again as they were");
    });
  }
});
