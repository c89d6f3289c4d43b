import { openClockPage, showClock, writeProperties, frames, handValues, settled, drawCounts } from "./clockFile.mjs";
const b = await openClockPage();
const p = b.page;
await showClock(p, "Digital");
await writeProperties(p, handValues(20));
console.log("settled", await settled(p));
for (const [label, write] of [["secA only", (i) => ({ secA: 1 + i * 0.01 })], ["secT only", (i) => ({ secT: 0.34 + i * 0.0003 })], ["hourA", (i) => ({ hourA: 0.01 + i * 0.0001 })], ["minT", (i)=>({minT: 0.34 + i*0.0001})], ["same secA", () => ({ secA: 1 })], ["status same", () => ({ status: "TRACKING" })]]) {
  await settled(p);
  const a = await drawCounts(p);
  for (let i = 0; i < 20; i++) { await writeProperties(p, write(i)); await frames(p, 1); }
  const c = await drawCounts(p);
  console.log(label, "frames", c.frames - a.frames, "fills", c.fills - a.fills, "settledAfter", await p.evaluate(() => window.__clock.isSettled));
}
await b.close();
