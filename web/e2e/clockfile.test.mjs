// The clock animation file under the real runtime: every face shows the digits
// of the values written, the digit faces draw nothing new while only the hands
// move within a second, and each face's machine comes to rest between seconds.
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { after, before, describe, it } from "node:test";
import { clockFileBytes, DIGIT_CELLS, DIGIT_SEGMENTS, SEGMENTS } from "../scripts/make-rive.mjs";
import { CLOCK_FILE_PATH, drawCounts, frames, handValues, openClockPage, settled, showClock, sweep, writeProperties } from "./clockFile.mjs";

const DIGIT_FACES = ["Digital", "Flip", "Aura"];
const SWEEPING_FACES = ["Analog", "Dial"];
const PANEL = [0xf4, 0xef, 0xe6];

/** The digit a seven-segment cell shows in `pixel(x, y)`, or "?" when its lit segments make none. */
function readDigit(pixel, x, y, size) {
  const k = size / 18;
  const lit = Object.entries(SEGMENTS)
    .filter(([, [sx, sy, w, h]]) => {
      const rgb = pixel(Math.floor(x + (sx + w / 2) * k), Math.floor(y - size / 2 + (sy + h / 2) * k));
      return Math.max(...rgb.map((c, i) => Math.abs(c - PANEL[i]))) > 60;
    })
    .map(([name]) => name)
    .sort()
    .join("");
  const digit = DIGIT_SEGMENTS.findIndex((segments) => [...segments].sort().join("") === lit);
  return digit < 0 ? "?" : String(digit);
}

async function readParts(page, face) {
  const { width, data } = await page.evaluate(() => {
    const canvas = document.getElementById("clock");
    const image = canvas.getContext("2d").getImageData(0, 0, canvas.width, canvas.height);
    return { width: image.width, data: Array.from(image.data) };
  });
  const pixel = (x, y) => data.slice((y * width + x) * 4, (y * width + x) * 4 + 3);
  return Object.fromEntries(
    Object.entries(DIGIT_CELLS[face]).map(([part, { x, y, size }]) => {
      const step = (size / 18) * 13;
      return [part, readDigit(pixel, x, y, size) + readDigit(pixel, x + step, y, size)];
    }),
  );
}

describe("clock animation file", () => {
  let browser;
  before(async () => {
    browser = await openClockPage();
  });
  after(async () => {
    await browser?.close();
  });

  it("is the one the generator makes", () => {
    assert.ok(Buffer.compare(readFileSync(CLOCK_FILE_PATH), clockFileBytes()) === 0, "run `node scripts/make-rive.mjs`");
  });

  // Two places of hours: from a hundred hours on, the last two digits.
  const CASES = [
    { x: 0, hh: "00", mm: "00", ss: "00" },
    { x: 59.6, hh: "00", mm: "00", ss: "59" },
    { x: 125, hh: "00", mm: "02", ss: "05" },
    { x: 37 * 60 + 48.999, hh: "00", mm: "37", ss: "48" },
    { x: 11 * 3600 + 59 * 60 + 59.5, hh: "11", mm: "59", ss: "59" },
    { x: 13 * 3600 + 10 * 60 + 30, hh: "13", mm: "10", ss: "30" },
    { x: 47 * 3600 + 6 * 60 + 7, hh: "47", mm: "06", ss: "07" },
    { x: 123 * 3600 + 45 * 60 + 1, hh: "23", mm: "45", ss: "01", text: { hh: "123" } },
  ];
  for (const face of DIGIT_FACES) {
    it(`${face} shows the hours, minutes and seconds of the texts`, async () => {
      const { page } = browser;
      await showClock(page, face);
      for (const { x, text = {}, ...shown } of CASES) {
        await writeProperties(page, { ...handValues(x), hh: shown.hh, mm: shown.mm, ss: shown.ss, ...text });
        await frames(page, 3);
        const parts = await readParts(page, face);
        const expected = Object.fromEntries(Object.keys(parts).map((part) => [part, shown[part]]));
        assert.deepEqual(parts, expected, `${face} at ${x} s`);
      }
    });
  }

  for (const face of [...DIGIT_FACES, ...SWEEPING_FACES]) {
    it(`${face} comes to rest once loaded, and again after each new second`, async () => {
      const { page } = browser;
      await showClock(page, face);
      await writeProperties(page, { ...handValues(10), hh: "00", mm: "00", ss: "10", beat: 0, running: true, status: "TRACKING" });
      assert.ok(await settled(page), `${face} keeps animating after it loaded`);
      await writeProperties(page, { ...handValues(11), beat: 1, ss: "11" });
      await frames(page, 2);
      assert.ok(await settled(page), `${face} keeps animating after a new second`);
    });
  }

  for (const face of DIGIT_FACES) {
    it(`${face} draws nothing new while the hands sweep within one second`, async () => {
      const { page } = browser;
      await showClock(page, face);
      await writeProperties(page, { ...handValues(20), hh: "00", mm: "00", ss: "20", beat: 0 });
      assert.ok(await settled(page));
      const before = await drawCounts(page);
      await sweep(page, 20.01, 40, 0.02);
      const during = await drawCounts(page);
      assert.equal(during.frames - before.frames, 0, `${face} redrew while only the hands moved`);
      await writeProperties(page, { ...handValues(21), ss: "21", beat: 1 });
      await frames(page, 2);
      const next = await drawCounts(page);
      assert.ok(next.frames > during.frames, `${face} did not draw the new second`);
    });
  }

  for (const face of SWEEPING_FACES) {
    it(`${face} draws each frame the hands move`, async () => {
      const { page } = browser;
      await showClock(page, face);
      await writeProperties(page, handValues(20));
      assert.ok(await settled(page));
      const before = await drawCounts(page);
      await sweep(page, 20.01, 20, 0.02);
      const after = await drawCounts(page);
      assert.ok(after.frames - before.frames >= 15, `${face} drew ${after.frames - before.frames} of 20 moving frames`);
    });
  }
});
