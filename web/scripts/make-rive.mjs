// Builds the animation files under public/rive/ from code:
//   node scripts/make-rive.mjs
// The files are committed; run this again after changing the drawings.
import { mkdirSync, writeFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { argb, OP, RivFile } from "./riv-writer.mjs";

const out = join(dirname(fileURLToPath(import.meta.url)), "..", "public", "rive");

// ---- Mood faces: the stopwatch in five day moods ----

const DAY_MOODS = [
  { name: "stressed", dark: "#dc2626", mouth: [[24, 47], [32, 39], [40, 47]] },
  { name: "low", dark: "#ea580c", mouth: [[24, 45], [32, 42], [40, 45]] },
  { name: "okay", dark: "#ca8a04", mouth: [[25, 44], [32, 44], [39, 44]] },
  { name: "good", dark: "#0d9478", mouth: [[24, 42], [32, 48], [40, 42]] },
  { name: "great", dark: "#007a6a", mouth: [[22, 41], [32, 51], [42, 41]] },
];
const FACE_INK = argb("#1F6FEB");

function moodsFile() {
  const f = new RivFile();
  const ab = f.artboard("Mood", 64, 64);
  const paints = [];
  // The whole figure rocks a little about its feet.
  const rock = ab.node(0, { x: 32, y: 40 });
  const figure = ab.node(rock, { x: -32, y: -40 });
  const crown = ab.shape(figure);
  ab.poly(crown, [[26, 6], [38, 6]]);
  ab.poly(crown, [[32, 8], [32, 14]]);
  paints.push(ab.stroke(crown, argb(DAY_MOODS[3].dark), 5).solid);
  const body = ab.shape(figure, { x: 32, y: 37 });
  ab.ellipse(body, 40, 40);
  paints.push(ab.stroke(body, argb(DAY_MOODS[3].dark), 5).solid);
  const legs = ab.shape(figure);
  ab.poly(legs, [[22, 55], [17, 61]]);
  ab.poly(legs, [[42, 55], [47, 61]]);
  paints.push(ab.stroke(legs, argb(DAY_MOODS[3].dark), 4.5).solid);
  const eyes = ab.shape(figure);
  ab.ellipse(eyes, 5.6, 5.6, { x: 25, y: 33 });
  ab.ellipse(eyes, 5.6, 5.6, { x: 39, y: 33 });
  ab.fill(eyes, FACE_INK);
  const mouths = DAY_MOODS.map((m, i) => {
    const mouth = ab.shape(figure, { opacity: i === 3 ? 1 : 0 });
    ab.curve(mouth, ...m.mouth);
    ab.stroke(mouth, FACE_INK, 3);
    return mouth;
  });

  const animations = DAY_MOODS.map((m, i) =>
    ab.animation(m.name, {
      duration: 120,
      loop: 1,
      tracks: [
        ...paints.map((solid) => ({ object: solid, property: "colorValue", keys: [[0, argb(m.dark)]] })),
        ...mouths.map((mouth, j) => ({ object: mouth, property: "opacity", keys: [[0, i === j ? 1 : 0]] })),
        // Livelier moods rock more.
        { object: rock, property: "rotation", keys: [[0, 0], [30, 0.03 * (i + 1)], [90, -0.03 * (i + 1)], [120, 0]] },
      ],
    }),
  );

  const inputs = ab.stateMachine("Mood", [{ name: "mood", type: "number", value: 3 }]);
  const transitions = [];
  animations.forEach((_, i) => {
    transitions.push({ from: "entry", to: i, conditions: [{ input: inputs.mood, op: OP.equal, value: i }] });
    animations.forEach((__, j) => {
      if (i !== j) transitions.push({ from: i, to: j, duration: 200, conditions: [{ input: inputs.mood, op: OP.equal, value: j }] });
    });
  });
  // A value outside the table shows the default face.
  transitions.push({ from: "entry", to: 3, conditions: [] });
  ab.layer("Mood", animations.map((animation) => ({ kind: "anim", animation })), transitions);
  return f.toBuffer();
}


// ---- The mascot: one character, 31 moods, eyes that follow, a hop per keystroke ----

const MASCOT_MOODS = [
  "base", "hello", "win", "think", "focus", "sprint", "help", "recharge", "write", "shrug",
  "oops", "sad", "search", "dance", "star", "alert", "love", "paid", "offline", "lock",
  "timeout", "confused", "heavy", "slow", "saved", "mail", "bye", "upload", "uploaded", "dropped",
  "watch",
];
// mouth: 0 smile, 1 grin, 2 flat, 3 frown, 4 open. brow: radians (positive = worried).
// bob: height of the idle bounce; speed: frames per bounce; tilt: head lean in radians; cheeks: blush.
const EXPRESSIONS = {
  base: { mouth: 0 }, hello: { mouth: 1, bob: 3, speed: 40 }, win: { mouth: 1, bob: 5, speed: 30, cheeks: 1 },
  think: { mouth: 2, tilt: 0.12, brow: -0.15 }, focus: { mouth: 2, brow: -0.3 }, sprint: { mouth: 1, bob: 3, speed: 20 },
  help: { mouth: 4, brow: 0.35 }, recharge: { mouth: 2, bob: 1, speed: 120 }, write: { mouth: 0, tilt: -0.1 },
  shrug: { mouth: 2, tilt: 0.15, brow: 0.2 }, oops: { mouth: 4, brow: 0.4, tilt: -0.08 }, sad: { mouth: 3, brow: 0.4 },
  search: { mouth: 2, tilt: -0.14 }, dance: { mouth: 1, bob: 4, speed: 24, tilt: 0.18, sway: true }, star: { mouth: 1, cheeks: 1, bob: 2 },
  alert: { mouth: 4, brow: -0.2, bob: 2, speed: 16 }, love: { mouth: 1, cheeks: 1, bob: 2, speed: 50 }, paid: { mouth: 1, cheeks: 0.6 },
  offline: { mouth: 2, bob: 1, speed: 150 }, lock: { mouth: 2, brow: -0.1 }, timeout: { mouth: 3, brow: 0.2 },
  confused: { mouth: 4, tilt: 0.16, brow: 0.25 }, heavy: { mouth: 3, bob: 1, speed: 140 }, slow: { mouth: 2, bob: 1, speed: 160 },
  saved: { mouth: 0, cheeks: 0.7, bob: 2, speed: 45 }, mail: { mouth: 0, bob: 2, speed: 45 }, bye: { mouth: 0, tilt: -0.12, sway: true },
  upload: { mouth: 0, bob: 3, speed: 36 }, uploaded: { mouth: 1, cheeks: 0.6 }, dropped: { mouth: 3, brow: 0.3, tilt: 0.1 },
  watch: { mouth: 0, brow: -0.2 },
};

const GROUNDS = {
  light: { body: "#ffd92e", outline: "#17181c", eye: "#ffffff", ink: "#17181c", cheek: "#ff7a5c", rim: null },
  dark: { body: "#ffd92e", outline: "#0c0d0f", eye: "#ffffff", ink: "#141200", cheek: "#ff7a5c", rim: "#f1f2f4" },
};

function mascotFile(ground) {
  const g = GROUNDS[ground];
  const f = new RivFile();
  const ab = f.artboard("Mascot", 120, 100);
  // Nodes first; then the drawings, the topmost first, as the runtime draws
  // earlier drawables over later ones.
  const hop = ab.node(0, { x: 60, y: 56 });
  const bob = ab.node(hop);
  const eyes = ab.node(bob, { y: -6 });
  const mouths = [
    (m) => { ab.curve(m, [-10, 12], [0, 20], [10, 12]); ab.stroke(m, argb(g.ink), 3); },
    (m) => { ab.poly(m, [[-12, 11], [12, 11], [0, 22]], true, 6); ab.fill(m, argb("#b8320f")); ab.stroke(m, argb(g.ink), 3); },
    (m) => { ab.poly(m, [[-8, 15], [8, 15]]); ab.stroke(m, argb(g.ink), 3); },
    (m) => { ab.curve(m, [-9, 19], [0, 11], [9, 19]); ab.stroke(m, argb(g.ink), 3); },
    (m) => { ab.ellipse(m, 8, 10, { y: 16 }); ab.fill(m, argb("#b8320f")); ab.stroke(m, argb(g.ink), 2.5); },
  ].map((draw, i) => {
    const m = ab.shape(bob, { opacity: i === 0 ? 1 : 0 });
    draw(m);
    return m;
  });
  const brows = [-13, 13].map((x) => {
    const brow = ab.shape(bob, { x, y: -21 });
    ab.poly(brow, [[-6, 0], [6, 0]]);
    ab.stroke(brow, argb(g.outline), 3);
    return brow;
  });
  const pupils = ab.shape(eyes);
  ab.ellipse(pupils, 8, 9, { x: -13, y: 1 });
  ab.ellipse(pupils, 8, 9, { x: 13, y: 1 });
  ab.fill(pupils, argb(g.ink));
  const whites = ab.shape(eyes);
  ab.ellipse(whites, 17, 20, { x: -13 });
  ab.ellipse(whites, 17, 20, { x: 13 });
  ab.fill(whites, argb(g.eye));
  ab.stroke(whites, argb(g.outline), 2.5);
  const cheeks = ab.shape(bob, { opacity: 0 });
  ab.ellipse(cheeks, 10, 6, { x: -22, y: 8 });
  ab.ellipse(cheeks, 10, 6, { x: 22, y: 8 });
  ab.fill(cheeks, argb(g.cheek, 0.7));
  const body = ab.shape(bob);
  ab.ellipse(body, 76, 68);
  ab.fill(body, argb(g.body));
  ab.stroke(body, argb(g.outline), 3);
  const bud = ab.shape(bob, { x: 11, y: -45 });
  ab.ellipse(bud, 8, 8);
  ab.fill(bud, argb("#ff7a5c"));
  ab.stroke(bud, argb(g.outline), 2.5);
  const sprout = ab.shape(bob);
  ab.curve(sprout, [0, -34], [4, -42], [10, -44]);
  ab.stroke(sprout, argb(g.outline), 3);
  if (g.rim) {
    const rim = ab.shape(bob);
    ab.ellipse(rim, 82, 74);
    ab.stroke(rim, argb(g.rim, 0.35), 2);
  }

  const moodAnimations = MASCOT_MOODS.map((name) => {
    const e = { mouth: 0, brow: 0, bob: 0, speed: 60, tilt: 0, cheeks: 0, ...EXPRESSIONS[name] };
    const len = e.speed * 2;
    const tracks = [
      ...mouths.map((m, i) => ({ object: m, property: "opacity", keys: [[0, i === e.mouth ? 1 : 0]] })),
      { object: brows[0], property: "rotation", keys: [[0, -e.brow]] },
      { object: brows[1], property: "rotation", keys: [[0, e.brow]] },
      { object: cheeks, property: "opacity", keys: [[0, e.cheeks]] },
      { object: bob, property: "y", keys: [[0, 0], [e.speed, -e.bob], [len, 0]] },
      e.sway
        ? { object: bob, property: "rotation", keys: [[0, -e.tilt], [e.speed, e.tilt], [len, -e.tilt]] }
        : { object: bob, property: "rotation", keys: [[0, e.tilt]] },
    ];
    return ab.animation(name, { duration: len, loop: 1, tracks });
  });
  const blink = ab.animation("blink", { duration: 240, loop: 1, tracks: [{ object: eyes, property: "scaleY", keys: [[0, 1], [226, 1], [232, 0.1], [238, 1]] }] });
  const gazeLeft = ab.animation("gaze-left", { duration: 1, tracks: [{ object: pupils, property: "x", keys: [[0, -3.5]] }] });
  const gazeRight = ab.animation("gaze-right", { duration: 1, tracks: [{ object: pupils, property: "x", keys: [[0, 3.5]] }] });
  const keyRest = ab.animation("key-rest", { duration: 1, tracks: [{ object: hop, property: "y", keys: [[0, 56]] }] });
  const key = ab.animation("key", { duration: 16, tracks: [{ object: hop, property: "y", keys: [[0, 56], [6, 52], [16, 56]] }] });

  const inputs = ab.stateMachine("Mascot", [
    { name: "mood", type: "number", value: 0 },
    { name: "gaze", type: "number", value: 50 },
    { name: "key", type: "trigger" },
  ]);
  const moodTransitions = [];
  moodAnimations.forEach((_, i) => {
    moodTransitions.push({ from: "entry", to: i, conditions: [{ input: inputs.mood, op: OP.equal, value: i }] });
    moodAnimations.forEach((__, j) => {
      if (i !== j) moodTransitions.push({ from: i, to: j, duration: 160, conditions: [{ input: inputs.mood, op: OP.equal, value: j }] });
    });
  });
  moodTransitions.push({ from: "entry", to: 0, conditions: [] });
  ab.layer("Mood", moodAnimations.map((animation) => ({ kind: "anim", animation })), moodTransitions);
  ab.layer("Blink", [{ kind: "anim", animation: blink }], [{ from: "entry", to: 0 }]);
  ab.layer("Gaze", [{ kind: "blend", input: inputs.gaze, blends: [[gazeLeft, 0], [gazeRight, 100]] }], [{ from: "entry", to: 0 }]);
  ab.layer("Key", [{ kind: "anim", animation: keyRest }, { kind: "anim", animation: key }], [
    { from: "entry", to: 0 },
    { from: "any", to: 1, conditions: [{ trigger: inputs.key }] },
    { from: 1, to: 0, exitTime: 100 },
  ]);
  return f.toBuffer();
}

mkdirSync(out, { recursive: true });
const files = {
  "mira-moods.riv": moodsFile(),
  "mira-mascot.riv": mascotFile("light"),
  "mira-mascot-dark.riv": mascotFile("dark"),
};
for (const [name, bytes] of Object.entries(files)) {
  writeFileSync(join(out, name), bytes);
  console.log(`${name}: ${bytes.length} bytes`);
}
