// Builds the animation files under public/rive/ from code:
//   node scripts/make-rive.mjs
// The files are committed; run this again after changing the drawings.
import { mkdirSync, writeFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { argb, OP, RivFile, T } from "./riv-writer.mjs";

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

const GAZE_STEPS = 11;

/** The eyelid poses, in the order of the "blink" input's values: open, half shut, shut. */
export const EYE_POSES = [
  { name: "eyes-open", scaleY: 1 },
  { name: "eyes-half", scaleY: 0.5 },
  { name: "blink", scaleY: 0.1 },
];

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
    // Only a mood that moves loops; a still one plays once, so the machine settles and draws nothing more.
    const moves = e.bob > 0 || e.sway;
    return moves ? ab.animation(name, { duration: len, loop: 1, tracks }) : ab.animation(name, { duration: 1, tracks });
  });
  // The eyelids: one still pose per value of the "blink" input, taken at once. The view steps through
  // them for a blink, each drawn as it comes, so a blink is a few frames and no frame loop.
  const eyePoses = EYE_POSES.map(({ name, scaleY }) =>
    ab.animation(name, { duration: 1, tracks: [{ object: eyes, property: "scaleY", keys: [[0, scaleY]] }] }),
  );
  // The eyes look at one of GAZE_STEPS places across (about a pixel apart at the mascot's size): a blend
  // state would keep the machine running on every frame, a settled look draws nothing more.
  const gazes = Array.from({ length: GAZE_STEPS }, (_, i) =>
    ab.animation(`gaze-${i}`, { duration: 1, tracks: [{ object: pupils, property: "x", keys: [[0, -3.5 + (7 * i) / (GAZE_STEPS - 1)]] }] }),
  );
  const keyRest = ab.animation("key-rest", { duration: 1, tracks: [{ object: hop, property: "y", keys: [[0, 56]] }] });
  const key = ab.animation("key", { duration: 16, tracks: [{ object: hop, property: "y", keys: [[0, 56], [6, 52], [16, 56]] }] });

  const inputs = ab.stateMachine("Mascot", [
    { name: "mood", type: "number", value: 0 },
    { name: "gaze", type: "number", value: 50 },
    { name: "key", type: "trigger" },
    { name: "blink", type: "number", value: 0 },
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
  const poseOf = (i) => [{ input: inputs.blink, op: OP.equal, value: i }];
  const blinkTransitions = [{ from: "entry", to: 0 }];
  eyePoses.forEach((_, i) =>
    eyePoses.forEach((__, j) => {
      if (i !== j) blinkTransitions.push({ from: i, to: j, conditions: poseOf(j) });
    }),
  );
  ab.layer("Blink", eyePoses.map((animation) => ({ kind: "anim", animation })), blinkTransitions);
  // Each place holds the gaze values nearest it (0 to 100).
  const gazeSpan = 100 / (GAZE_STEPS - 1);
  const lookAt = (i) => [
    ...(i > 0 ? [{ input: inputs.gaze, op: OP.greaterOrEqual, value: (i - 0.5) * gazeSpan }] : []),
    ...(i < GAZE_STEPS - 1 ? [{ input: inputs.gaze, op: OP.less, value: (i + 0.5) * gazeSpan }] : []),
  ];
  const gazeTransitions = [];
  gazes.forEach((_, j) => {
    gazeTransitions.push({ from: "entry", to: j, conditions: lookAt(j) });
    gazes.forEach((__, i) => {
      if (i !== j) gazeTransitions.push({ from: i, to: j, duration: 80, conditions: lookAt(j) });
    });
  });
  ab.layer("Gaze", gazes.map((animation) => ({ kind: "anim", animation })), gazeTransitions);
  ab.layer("Key", [{ kind: "anim", animation: keyRest }, { kind: "anim", animation: key }], [
    { from: "entry", to: 0 },
    { from: "any", to: 1, conditions: [{ trigger: inputs.key }] },
    { from: 1, to: 0, exitTime: 100 },
  ]);
  return f.toBuffer();
}

// ---- Clock faces: five designs driven by the "Clock" view model ----
//
// The runtime draws no text without an embedded font, so the digits are
// seven-segment glyphs: each digit position is a strip of the glyphs it can
// show ("0" to "9", or fewer), stepped through converters to its digit of the
// text hh, mm or ss. Nothing but the hands is bound to the hand values, so a
// face without hands has nothing new to draw while only they change, and the
// runtime skips those frames. Bands in the panel colour cover each strip
// outside its window.

const CLOCK_W = 360;
const CLOCK_H = 176;
const CLOCK_PROPS = {
  hh: "string", mm: "string", ss: "string", beat: "number", running: "boolean", status: "string",
  secA: "number", minA: "number", hourA: "number", secT: "number", minT: "number",
  ink: "color", dim: "color", acc: "color", hot: "color", panel: "color", line: "color",
};
const CLOCK_DEFAULTS = {
  ink: argb("#1e1a14"), dim: argb("#8a8478"), acc: argb("#e2b600"), hot: argb("#ff6a4d"), panel: argb("#f4efe6"), line: argb("#d8d1c4"),
};
// Segments a–g of each digit: [x, y, width, height] in a 10 × 18 cell.
export const SEGMENTS = {
  a: [1, 0, 8, 2], b: [8, 1, 2, 8], c: [8, 9, 2, 8], d: [1, 16, 8, 2], e: [0, 9, 2, 8], f: [0, 1, 2, 8], g: [1, 8, 8, 2],
};
export const DIGIT_SEGMENTS = ["abcdef", "bc", "abged", "abgcd", "fgbc", "afgcd", "afgedc", "abc", "abcdefg", "abcdfg"];

/** Seven-segment paths of one digit into `shape`, the cell `size` high, its top left at (x, y). */
function segmentDigit(ab, shape, digit, x, y, size) {
  const k = size / 18;
  for (const seg of DIGIT_SEGMENTS[digit]) {
    const [sx, sy, w, h] = SEGMENTS[seg];
    ab.rect(shape, w * k, h * k, { x: x + (sx + w / 2) * k, y: y + (sy + h / 2) * k });
  }
}

/** Arithmetic operations of the runtime's operation converter. */
const OPERATION = { add: 0, multiply: 2, divide: 3, modulo: 4 };

/**
 * Converters from a bound text of digits (hh, mm, ss, written once a second) to the digit of one position:
 * the number it reads as, then its tens or its ones (dividing and rounding after taking just under one half).
 */
function digitCounters(f) {
  const op = (operationType, operationValue) => f.converter(T.converterOperationValue, { operationType, operationValue });
  const number = f.converter(T.converterToNumber);
  const round = f.converter(T.converterRounder, { decimals: 0 });
  return {
    tens: f.converterChain([number, op(OPERATION.divide, 10), op(OPERATION.add, -0.45), round, op(OPERATION.modulo, 10)]),
    ones: f.converterChain([number, op(OPERATION.modulo, 10)]),
    marker: f.converterChain([number, op(OPERATION.multiply, MARKER_STEP), op(OPERATION.add, MARKER_LEFT)]),
    blink: f.converterChain([op(OPERATION.multiply, 0.65), op(OPERATION.add, 0.35)]),
  };
}

/**
 * One digit position at (x, y): glyphs 0 … count−1 in a column, stepped to the digit the bound value stands
 * for (`counter`); the strip's parent scales that digit to the row pitch.
 */
function digitStrip(ab, vm, { x, y, size, count, source, counter, color }) {
  const pitch = size * 1.5;
  const outer = ab.node(0, { x, y, scaleY: -pitch });
  const slide = ab.node(outer);
  ab.bind("y", vm[source], counter);
  const inner = ab.node(slide, { scaleY: -1 / pitch });
  const glyphs = ab.shape(inner);
  for (let n = 0; n < count; n++) segmentDigit(ab, glyphs, n, 0, n * pitch - size / 2, size);
  bindFill(ab, glyphs, vm, color);
  return pitch;
}

/** The last two digits of one part (hh, mm or ss) at (x, y). */
function twoDigits(ab, vm, counters, { x, y, size, source, color }) {
  const step = (size / 18) * 13;
  digitStrip(ab, vm, { x, y, size, count: source === "hh" ? 10 : 6, source, counter: counters.tens, color });
  digitStrip(ab, vm, { x: x + step, y, size, count: 10, source, counter: counters.ones, color });
}

function bindFill(ab, shape, vm, color) {
  const paint = ab.add(T.fill, { parentId: shape });
  ab.add(T.solidColor, { parentId: paint, colorValue: CLOCK_DEFAULTS[color] });
  ab.bind("colorValue", vm[color]);
  return paint;
}

function bindStroke(ab, shape, vm, color, thickness) {
  const paint = ab.add(T.stroke, { parentId: shape, thickness, cap: 1, join: 1 });
  ab.add(T.solidColor, { parentId: paint, colorValue: CLOCK_DEFAULTS[color] });
  ab.bind("colorValue", vm[color]);
  return paint;
}

/** Panel-coloured bands above and below a window from top to bottom. */
function masks(ab, vm, top, bottom) {
  const band = ab.shape(0);
  ab.rect(band, CLOCK_W, top, { x: CLOCK_W / 2, y: top / 2 });
  ab.rect(band, CLOCK_W, CLOCK_H - bottom, { x: CLOCK_W / 2, y: (CLOCK_H + bottom) / 2 });
  bindFill(ab, band, vm, "panel");
}

function background(ab, vm) {
  const ground = ab.shape(0, { x: CLOCK_W / 2, y: CLOCK_H / 2 });
  ab.rect(ground, CLOCK_W, CLOCK_H);
  bindFill(ab, ground, vm, "panel");
}

/**
 * The "Clock" machine. Its "Run" layer fades the seconds marker in and its "Beat" layer grows the beat dot,
 * each once: the marker then steps and the dot blinks through their bindings, once a second, and the machine
 * settles in between.
 */
function clockMachine(ab, { sweep, pulse }) {
  const run = ab.animation("run", { duration: 18, tracks: [{ object: sweep, property: "opacity", keys: [[0, 0], [18, 1]] }] });
  const beat = ab.animation("beat", {
    duration: 12,
    tracks: [
      { object: pulse, property: "scaleX", keys: [[0, 0.4], [12, 1]] },
      { object: pulse, property: "scaleY", keys: [[0, 0.4], [12, 1]] },
    ],
  });
  ab.stateMachine("Clock", []);
  ab.layer("Run", [{ kind: "anim", animation: run }], [{ from: "entry", to: 0 }]);
  ab.layer("Beat", [{ kind: "anim", animation: beat }], [{ from: "entry", to: 0 }]);
}

const MARKER_LEFT = 24;
const MARKER_STEP = (CLOCK_W - 2 * MARKER_LEFT) / 59;

/** A mark along the bottom that steps with the seconds and a dot that blinks with the beat. */
function motionMarks(ab, vm, counters) {
  const track = ab.node(0, { y: CLOCK_H - 6 });
  ab.bind("x", vm.ss, counters.marker);
  const sweep = ab.shape(track);
  ab.rect(sweep, 22, 2);
  bindFill(ab, sweep, vm, "acc");
  const pulse = ab.shape(0, { x: 16, y: 14 });
  ab.bind("opacity", vm.beat, counters.blink);
  ab.rect(pulse, 6, 6);
  bindFill(ab, pulse, vm, "hot");
  return { sweep, pulse };
}

function colon(ab, vm, x, y, size) {
  const dots = ab.shape(0, { x, y });
  ab.rect(dots, size * 0.16, size * 0.16, { y: -size * 0.22 });
  ab.rect(dots, size * 0.16, size * 0.16, { y: size * 0.22 });
  bindFill(ab, dots, vm, "dim");
}

/** Width of two seven-segment digits of the given height. */
function cellWidth(size) {
  return (size / 18) * 23;
}

// Where each face shows its digits: per part, the left of its two digits, their centre line and height.
export const DIGIT_CELLS = {};

function stripsHMS(ab, vm, counters, { face, y, size, gap, withSeconds = true, color = "ink", left }) {
  const cell = cellWidth(size);
  const parts = withSeconds ? 3 : 2;
  const width = parts * cell + (parts - 1) * gap;
  const x = left ?? (CLOCK_W - width) / 2;
  const cells = (DIGIT_CELLS[face] ??= {});
  ["hh", "mm", "ss"].slice(0, parts).forEach((source, i) => {
    const at = { x: x + i * (cell + gap), y, size };
    cells[source] = at;
    twoDigits(ab, vm, counters, { ...at, source, color });
  });
}

/** One artboard: the moving marks in front, the design's own drawing, the panel ground behind, the machine. */
function design(f, vm, counters, name, draw) {
  const ab = f.artboard(name, CLOCK_W, CLOCK_H);
  const marks = motionMarks(ab, vm, counters);
  draw(ab);
  background(ab, vm);
  clockMachine(ab, marks);
}

/** A hand turning about (cx, cy) with the bound angle; `paint` is a view-model colour name or a fixed colour. */
function boundHand(ab, vm, { cx, cy, source, length, width, reach, paint, round = true }) {
  const node = ab.node(0, { x: cx, y: cy });
  ab.bind("rotation", vm[source]);
  const shape = ab.shape(node);
  ab.rect(shape, width, length, { y: reach, cornerRadius: round ? width / 2 : 0 });
  if (typeof paint === "string") bindFill(ab, shape, vm, paint);
  else ab.fill(shape, paint);
}

function centreDot(ab, vm, cx, cy, size) {
  const hub = ab.shape(0, { x: cx, y: cy });
  ab.ellipse(hub, size, size);
  bindFill(ab, hub, vm, "acc");
}

/**
 * Ticks round (cx, cy), every `count`th of a turn, as two shapes (the major ticks every `every`th, and the
 * rest), each tick a rectangle placed and turned in the shape's own space: two fills a frame, not one a tick.
 */
function ticks(ab, { cx, cy, count, every, r, major, minor }) {
  const shapes = [major, minor].map(() => ab.shape(0, { x: cx, y: cy }));
  for (let i = 0; i < count; i++) {
    const big = i % every === 0;
    const { width, length, inset } = big ? major : minor;
    const a = (i * 2 * Math.PI) / count;
    const d = r - inset - length / 2;
    ab.rect(shapes[big ? 0 : 1], width, length, { x: Math.sin(a) * d, y: -Math.cos(a) * d, rotation: a });
  }
  return shapes;
}

function clocksFile() {
  const f = new RivFile();
  const vm = f.viewModel("Clock", CLOCK_PROPS);
  const counters = digitCounters(f);
  // The runtime draws the first component in front, so each design is written front to back.

  // Digital: HH:MM:SS in one line.
  design(f, vm, counters, "Digital", (ab) => {
    const size = 54;
    const gap = 26;
    const cell = cellWidth(size);
    const left = (CLOCK_W - 3 * cell - 2 * gap) / 2;
    colon(ab, vm, left + cell + gap / 2, CLOCK_H / 2, size);
    colon(ab, vm, left + 2 * cell + gap * 1.5, CLOCK_H / 2, size);
    masks(ab, vm, CLOCK_H / 2 - size / 2 - 2, CLOCK_H / 2 + size / 2 + 2);
    stripsHMS(ab, vm, counters, { face: "Digital", y: CLOCK_H / 2, size, gap });
  });

  // Flip: three cards.
  design(f, vm, counters, "Flip", (ab) => {
    const size = 40;
    const gap = 22;
    const cy = CLOCK_H / 2 - 8;
    const cell = cellWidth(size);
    const left = (CLOCK_W - 3 * cell - 2 * gap) / 2;
    for (let i = 0; i < 3; i++) {
      const x = left + cell / 2 + i * (cell + gap);
      const fold = ab.shape(0, { x, y: cy });
      ab.rect(fold, cell + 16, 1);
      bindFill(ab, fold, vm, "line");
      const card = ab.shape(0, { x, y: cy });
      ab.rect(card, cell + 16, size + 22, { cornerRadius: 8 });
      bindStroke(ab, card, vm, "line", 1.5);
      const caption = ab.shape(0, { x, y: cy + 42 });
      ab.rect(caption, 18, 2);
      bindFill(ab, caption, vm, "dim");
    }
    masks(ab, vm, cy - size / 2 - 2, cy + size / 2 + 2);
    stripsHMS(ab, vm, counters, { face: "Flip", y: cy, size, gap });
  });

  // Analog: the classic dial with three hands.
  design(f, vm, counters, "Analog", (ab) => {
    const cx = CLOCK_W / 2;
    const cy = CLOCK_H / 2;
    const r = 78;
    centreDot(ab, vm, cx, cy, 8);
    boundHand(ab, vm, { cx, cy, source: "secA", length: r * 0.85, width: 2, reach: -r * 0.425 + 4, paint: "acc" });
    boundHand(ab, vm, { cx, cy, source: "minA", length: r * 0.75, width: 4, reach: -r * 0.375 + 4, paint: "ink" });
    boundHand(ab, vm, { cx, cy, source: "hourA", length: r * 0.5, width: 6, reach: -r * 0.25 + 4, paint: "dim" });
    const [long, short] = ticks(ab, {
      cx, cy, count: 12, every: 3, r,
      major: { width: 3.5, length: 12, inset: 10 },
      minor: { width: 2, length: 8, inset: 10 },
    });
    bindFill(ab, long, vm, "dim");
    bindFill(ab, short, vm, "line");
    const dial = ab.shape(0, { x: cx, y: cy });
    ab.ellipse(dial, r * 2, r * 2);
    bindStroke(ab, dial, vm, "line", 2);
  });

  // Aura: HH:MM over a glow, the seconds in a pill on the same line.
  design(f, vm, counters, "Aura", (ab) => {
    const size = 46;
    const gap = 24;
    const y = CLOCK_H / 2;
    const cell = cellWidth(size);
    const pillW = 62;
    const left = (CLOCK_W - (2 * cell + gap + 18 + pillW)) / 2;
    const pillX = left + 2 * cell + gap + 18 + pillW / 2;
    const unit = ab.shape(0, { x: pillX + 16, y: y + 3 });
    ab.rect(unit, 5, 5);
    bindFill(ab, unit, vm, "acc");
    const pill = ab.shape(0, { x: pillX, y });
    ab.rect(pill, pillW, 24, { cornerRadius: 12 });
    bindStroke(ab, pill, vm, "acc", 1.5);
    colon(ab, vm, left + cell + gap / 2, y, size);
    const glow = ab.shape(0, { x: left + cell + gap / 2, y, opacity: 0.12 });
    ab.ellipse(glow, 180, 120);
    bindFill(ab, glow, vm, "acc");
    // The pill's seconds roll in their own, smaller window.
    const band = ab.shape(0);
    ab.rect(band, 36, 20, { x: pillX - 8, y: y - 9 - 10 });
    ab.rect(band, 36, 20, { x: pillX - 8, y: y + 9 + 10 });
    bindFill(ab, band, vm, "panel");
    masks(ab, vm, y - size / 2 - 2, y + size / 2 + 2);
    const seconds = { x: pillX - 24, y, size: 14 };
    twoDigits(ab, vm, counters, { ...seconds, source: "ss", color: "acc" });
    stripsHMS(ab, vm, counters, { face: "Aura", y, size, gap, withSeconds: false, left });
    DIGIT_CELLS.Aura.ss = seconds;
  });

  // Dial: a dark round face, minute ticks and the sweeping seconds.
  design(f, vm, counters, "Dial", (ab) => {
    const cx = CLOCK_W / 2;
    const cy = CLOCK_H / 2;
    const r = 84;
    centreDot(ab, vm, cx, cy, 7);
    const sweepNode = ab.node(0, { x: cx, y: cy });
    ab.bind("rotation", vm.secA);
    const marker = ab.shape(sweepNode);
    ab.ellipse(marker, 9, 9, { y: -52 });
    bindFill(ab, marker, vm, "acc");
    boundHand(ab, vm, { cx, cy, source: "minA", length: 30, width: 3, reach: -22, paint: argb("#ffffff", 0.85) });
    boundHand(ab, vm, { cx, cy, source: "hourA", length: 20, width: 4, reach: -14, paint: argb("#ffffff", 0.55) });
    const ring = ab.shape(0, { x: cx, y: cy });
    ab.ellipse(ring, 104, 104);
    ab.stroke(ring, argb("#ffffff", 0.07), 6);
    const [major, minor] = ticks(ab, {
      cx, cy, count: 60, every: 5, r,
      major: { width: 2, length: 10, inset: 8 },
      minor: { width: 1, length: 6, inset: 8 },
    });
    ab.fill(major, argb("#ffffff", 0.4));
    ab.fill(minor, argb("#ffffff", 0.16));
    const face = ab.shape(0, { x: cx, y: cy });
    ab.ellipse(face, r * 2, r * 2);
    ab.fill(face, argb("#121316"));
  });
  return f.toBuffer();
}

/** A mascot file's bytes ("light" or "dark" ground), for tests that load it with the real runtime. */
export function mascotFileBytes(ground) {
  return mascotFile(ground);
}

/** The clock file's bytes, for tests that load it with the real runtime. */
export function clockFileBytes() {
  return clocksFile();
}

if (process.argv[1] && fileURLToPath(import.meta.url) === process.argv[1]) writeAll();

function writeAll() {
  mkdirSync(out, { recursive: true });
  const files = {
    "mira-moods.riv": moodsFile(),
    "mira-mascot.riv": mascotFile("light"),
    "mira-mascot-dark.riv": mascotFile("dark"),
    "mira-clocks.riv": clocksFile(),
  };
  for (const [name, bytes] of Object.entries(files)) {
    writeFileSync(join(out, name), bytes);
    console.log(`${name}: ${bytes.length} bytes`);
  }
}
