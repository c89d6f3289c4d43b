// A small writer for the Rive runtime file format: a header, then a flat
// list of objects, each a type key followed by keyed property records and a
// zero terminator. The header's table of contents lists every property key
// written with its field kind, so a runtime that does not know one can skip it.

export const T = {
  artboard: 1, node: 2, shape: 3, ellipse: 4, straightVertex: 5, cubicDetachedVertex: 6, rectangle: 7,
  pointsPath: 16, solidColor: 18, fill: 20, backboard: 23, stroke: 24,
  keyedObject: 25, keyedProperty: 26, keyFrameDouble: 30, linearAnimation: 31, keyFrameColor: 37,
  stateMachine: 53, stateMachineNumber: 56, stateMachineLayer: 57, stateMachineTrigger: 58, stateMachineBool: 59,
  animationState: 61, anyState: 62, entryState: 63, exitState: 64, stateTransition: 65,
  transitionTriggerCondition: 68, transitionNumberCondition: 70,
  blendAnimation1D: 75, blendState1D: 76,
  viewModel: 435, viewModelNumber: 431, viewModelColor: 440, viewModelString: 443, viewModelBoolean: 448,
  dataBindContext: 447,
  converterRounder: 489, converterGroupItem: 498, converterGroup: 499, converterOperationValue: 500, converterToNumber: 617,
};

// Property key → field kind.
const U = "uint", D = "double", S = "string", C = "color", B = "bool", Y = "bytes";
export const P = {
  name: [4, S], parentId: [5, U],
  width: [7, D], height: [8, D], originX: [11, D], originY: [12, D],
  x: [13, D], y: [14, D], rotation: [15, D], scaleX: [16, D], scaleY: [17, D], opacity: [18, D],
  pathWidth: [20, D], pathHeight: [21, D], vx: [24, D], vy: [25, D], radius: [26, D],
  cornerRadius: [31, D], isClosed: [32, B], colorValue: [37, C], fillRule: [40, U], isVisible: [41, B],
  thickness: [47, D], cap: [48, U], join: [49, U],
  objectId: [51, U], propertyKey: [53, U], animName: [55, S], fps: [56, U], duration: [57, U], loop: [59, U],
  frame: [67, U], interpolationType: [68, U], kfValue: [70, D], kfColor: [88, C],
  inRotation: [84, D], inDistance: [85, D], outRotation: [86, D], outDistance: [87, D],
  smName: [138, S], boolValue: [141, B], numberValue: [140, D], animationId: [149, U],
  stateToId: [151, U], transitionFlags: [152, U], transitionDuration: [158, U], exitTime: [160, U],
  inputId: [155, U], opValue: [156, U], conditionValue: [157, D],
  blendAnimationId: [165, U], blendValue: [166, D], blendInputId: [167, U],
  vmName: [557, S], bindPropertyKey: [586, U], bindFlags: [587, U], sourcePathIds: [588, Y],
  bindConverterId: [660, U], decimals: [669, U], groupConverterId: [679, U], operationValue: [681, D], operationType: [682, U],
};

function varuint(out, n) {
  n = Math.floor(n);
  do {
    let byte = n & 0x7f;
    n = Math.floor(n / 128);
    if (n > 0) byte |= 0x80;
    out.push(byte);
  } while (n > 0);
}

function encode(out, kind, value) {
  if (kind === U) varuint(out, value);
  else if (kind === B) out.push(value ? 1 : 0);
  else if (kind === D) {
    const b = Buffer.alloc(4);
    b.writeFloatLE(value);
    out.push(...b);
  } else if (kind === C) {
    const b = Buffer.alloc(4);
    b.writeUInt32LE(value >>> 0);
    out.push(...b);
  } else if (kind === S) {
    const bytes = Buffer.from(value, "utf8");
    varuint(out, bytes.length);
    out.push(...bytes);
  } else if (kind === Y) {
    // A list of ids, each a varuint, behind the list's length in bytes.
    const ids = [];
    for (const id of value) varuint(ids, id);
    varuint(out, ids.length);
    out.push(...ids);
  } else throw new Error(`unknown kind ${kind}`);
}

export class RivFile {
  constructor() {
    this.bytes = [];
    this.object(T.backboard, {});
  }

  object(type, props) {
    varuint(this.bytes, type);
    for (const [name, value] of Object.entries(props)) {
      if (value === undefined) continue;
      const def = P[name];
      if (!def) throw new Error(`unknown property ${name}`);
      varuint(this.bytes, def[0]);
      encode(this.bytes, def[1], value);
    }
    varuint(this.bytes, 0);
  }

  artboard(name, width, height) {
    const ab = new Artboard(this, name, width, height);
    return ab;
  }

  /** A file-level value converter; answers its index for bindings and groups. */
  converter(type, props = {}) {
    this.converters = (this.converters ?? 0) + 1;
    this.object(type, props);
    return this.converters - 1;
  }

  /** A converter that applies the given converters in turn. */
  converterChain(parts) {
    const group = this.converter(T.converterGroup);
    for (const id of parts) this.object(T.converterGroupItem, { groupConverterId: id });
    return group;
  }

  /**
   * A view model with typed properties ({ name: "number" | "string" | "boolean" | "color" }); written before the
   * artboards. Answers the property indices by name, for bindings.
   */
  viewModel(name, properties) {
    this.viewModels = (this.viewModels ?? 0) + 1;
    const index = this.viewModels - 1;
    this.object(T.viewModel, { vmName: name });
    const ids = {};
    const TYPES = { number: T.viewModelNumber, string: T.viewModelString, boolean: T.viewModelBoolean, color: T.viewModelColor };
    Object.entries(properties).forEach(([prop, kind], i) => {
      this.object(TYPES[kind], { vmName: prop });
      ids[prop] = [index, i];
    });
    return ids;
  }

  toBuffer() {
    const head = [];
    for (const c of "RIVE") head.push(c.charCodeAt(0));
    varuint(head, 7); // major version
    varuint(head, 0); // minor version
    varuint(head, 0); // file id
    const keys = Object.values(P);
    for (const [key] of keys) varuint(head, key);
    varuint(head, 0);
    // Four two-bit kinds to each 32-bit word, as the runtime reads them.
    const FIELD = { [U]: 0, [B]: 0, [S]: 1, [Y]: 1, [D]: 2, [C]: 3 };
    for (let i = 0; i < keys.length; i += 4) {
      let word = 0;
      keys.slice(i, i + 4).forEach(([, kind], j) => (word |= FIELD[kind] << (j * 2)));
      const b = Buffer.alloc(4);
      b.writeUInt32LE(word >>> 0);
      head.push(...b);
    }
    return Buffer.from([...head, ...this.bytes]);
  }
}

/** "#rrggbb" or "#aarrggbb" → 0xAARRGGBB. */
export function argb(hex, alpha = 1) {
  const h = hex.replace("#", "");
  if (h.length === 8) return parseInt(h, 16) >>> 0;
  return ((Math.round(alpha * 255) << 24) | parseInt(h, 16)) >>> 0;
}

class Artboard {
  constructor(file, name, width, height) {
    this.file = file;
    this.count = 0;
    this.animations = [];
    this.add(T.artboard, { name, width, height });
  }

  /** Adds a component and answers its index within the artboard. */
  add(type, props) {
    this.file.object(type, props);
    return this.count++;
  }

  /** Binds a property of the object written just before to a view-model property (path from `viewModel`). */
  bind(property, path, converter) {
    this.file.object(T.dataBindContext, { bindPropertyKey: P[property][0], bindFlags: 0, bindConverterId: converter, sourcePathIds: path });
  }

  node(parent, props = {}) {
    return this.add(T.node, { parentId: parent, ...props });
  }

  shape(parent, props = {}) {
    return this.add(T.shape, { parentId: parent, ...props });
  }

  ellipse(shape, w, h, props = {}) {
    return this.add(T.ellipse, { parentId: shape, pathWidth: w, pathHeight: h, ...props });
  }

  rect(shape, w, h, props = {}) {
    return this.add(T.rectangle, { parentId: shape, pathWidth: w, pathHeight: h, ...props });
  }

  /** A path of straight points, optionally rounded at the corners. */
  poly(shape, points, closed = false, radius = 0) {
    const path = this.add(T.pointsPath, { parentId: shape, isClosed: closed });
    for (const [vx, vy] of points) this.add(T.straightVertex, { parentId: path, vx, vy, radius });
    return path;
  }

  /** A quadratic curve from a to b bent towards c, written as one cubic segment. */
  curve(shape, a, c, b) {
    const path = this.add(T.pointsPath, { parentId: shape, isClosed: false });
    const c1 = [a[0] + (2 / 3) * (c[0] - a[0]), a[1] + (2 / 3) * (c[1] - a[1])];
    const c2 = [b[0] + (2 / 3) * (c[0] - b[0]), b[1] + (2 / 3) * (c[1] - b[1])];
    const polar = (from, to) => [Math.atan2(to[1] - from[1], to[0] - from[0]), Math.hypot(to[0] - from[0], to[1] - from[1])];
    const [outR, outD] = polar(a, c1);
    const [inR, inD] = polar(b, c2);
    this.add(T.cubicDetachedVertex, { parentId: path, vx: a[0], vy: a[1], inRotation: outR + Math.PI, inDistance: 0, outRotation: outR, outDistance: outD });
    this.add(T.cubicDetachedVertex, { parentId: path, vx: b[0], vy: b[1], inRotation: inR, inDistance: inD, outRotation: inR + Math.PI, outDistance: 0 });
    return path;
  }

  fill(shape, color) {
    const paint = this.add(T.fill, { parentId: shape });
    const solid = this.add(T.solidColor, { parentId: paint, colorValue: color });
    return { paint, solid };
  }

  stroke(shape, color, thickness, cap = 1) {
    const paint = this.add(T.stroke, { parentId: shape, thickness, cap, join: 1 });
    const solid = this.add(T.solidColor, { parentId: paint, colorValue: color });
    return { paint, solid };
  }

  /**
   * A linear animation. `tracks` is a list of { object, property, keys: [[frame, value], ...], color? }.
   * Answers the animation's index on the artboard.
   */
  animation(name, { fps = 60, duration, loop = 0, tracks = [] }) {
    this.file.object(T.linearAnimation, { animName: name, fps, duration, loop });
    const byObject = new Map();
    for (const track of tracks) {
      if (!byObject.has(track.object)) byObject.set(track.object, []);
      byObject.get(track.object).push(track);
    }
    for (const [object, list] of byObject) {
      this.file.object(T.keyedObject, { objectId: object });
      for (const track of list) {
        this.file.object(T.keyedProperty, { propertyKey: P[track.property][0] });
        for (const [frame, value, interpolation = 1] of track.keys) {
          if (P[track.property][1] === C) this.file.object(T.keyFrameColor, { frame, interpolationType: interpolation, kfColor: value });
          else this.file.object(T.keyFrameDouble, { frame, interpolationType: interpolation, kfValue: value });
        }
      }
    }
    this.animations.push(name);
    return this.animations.length - 1;
  }

  /** Starts a state machine; inputs are declared before any layer. */
  stateMachine(name, inputs) {
    this.file.object(T.stateMachine, { animName: name });
    const ids = {};
    inputs.forEach((input, i) => {
      ids[input.name] = i;
      if (input.type === "number") this.file.object(T.stateMachineNumber, { smName: input.name, numberValue: input.value ?? 0 });
      else if (input.type === "trigger") this.file.object(T.stateMachineTrigger, { smName: input.name });
      else if (input.type === "bool") this.file.object(T.stateMachineBool, { smName: input.name, boolValue: input.value ?? false });
    });
    return ids;
  }

  /**
   * One layer. States: [{ kind: "anim", animation } | { kind: "blend", input, blends: [[animation, value]] }].
   * Transitions: { from: "entry" | "any" | state index, to: state index, conditions: [...], exitTime?, duration? }.
   * Layer state indices: 0 entry, 1 any, 2 exit, then the given states from 3.
   */
  layer(name, states, transitions) {
    this.file.object(T.stateMachineLayer, { smName: name });
    const index = (ref) => (ref === "entry" ? 0 : ref === "any" ? 1 : ref === "exit" ? 2 : ref + 3);
    const from = (ref) => transitions.filter((t) => index(t.from) === ref);
    const writeTransitions = (ref) => {
      for (const t of from(ref)) {
        let flags = 0;
        if (t.exitTime !== undefined) flags |= 1 << 2 | 1 << 3; // exit time, as a percentage
        this.file.object(T.stateTransition, {
          stateToId: index(t.to),
          transitionFlags: flags,
          transitionDuration: t.duration ?? 0,
          exitTime: t.exitTime,
        });
        for (const c of t.conditions ?? []) {
          if (c.trigger !== undefined) this.file.object(T.transitionTriggerCondition, { inputId: c.trigger });
          else this.file.object(T.transitionNumberCondition, { inputId: c.input, opValue: c.op ?? 0, conditionValue: c.value });
        }
      }
    };
    this.file.object(T.entryState, {});
    writeTransitions(0);
    this.file.object(T.anyState, {});
    writeTransitions(1);
    this.file.object(T.exitState, {});
    writeTransitions(2);
    states.forEach((state, i) => {
      if (state.kind === "blend") {
        this.file.object(T.blendState1D, { blendInputId: state.input });
        for (const [animation, value] of state.blends) this.file.object(T.blendAnimation1D, { blendAnimationId: animation, blendValue: value });
      } else {
        this.file.object(T.animationState, { animationId: state.animation });
      }
      writeTransitions(i + 3);
    });
  }
}

export const OP = { equal: 0, notEqual: 1, lessOrEqual: 2, greaterOrEqual: 3, less: 4, greater: 5 };
