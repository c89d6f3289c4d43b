// A stand-in for the animation runtime module at the loader boundary: it
// records what the views ask of it and lets a test decide when a file loads.
export class FakeInput {
  writes: (number | boolean)[] = [];
  fired = 0;
  constructor(
    readonly name: string,
    private current: number | boolean | undefined,
  ) {}
  get value() {
    return this.current as number | boolean;
  }
  set value(v: number | boolean) {
    this.writes.push(v);
    this.current = v;
  }
  fire() {
    this.fired++;
  }
}

export class FakeProperty {
  writes: unknown[] = [];
  constructor(private current: unknown) {}
  get value() {
    return this.current;
  }
  set value(v: unknown) {
    this.writes.push(v);
    this.current = v;
  }
}

export function makeFakeRuntime(opts: { inputs?: Record<string, number | boolean | undefined>; viewModel?: string[] | null } = {}) {
  const instances: FakeRive[] = [];
  class FakeRive {
    inputs: FakeInput[];
    played: string[] = [];
    paused: string[] = [];
    /**
     * Whether the frame loop runs. Like the real runtime, any draw outside the
     * loop (the first after loading, a resize, play()) restarts it whatever
     * stopRendering said before.
     */
    rendering = true;
    renderCalls: ("start" | "stop")[] = [];
    /** Whether the state machine has nothing left to animate, as the real runtime reports it. */
    isSettled = false;
    /** The property writes made before each draw outside the loop. */
    draws: number[] = [];
    cleaned = false;
    bound: unknown = null;
    properties = new Map<string, FakeProperty>();
    constructor(readonly options: Record<string, any>) {
      this.inputs = Object.entries(opts.inputs ?? {}).map(([name, v]) => new FakeInput(name, v));
      instances.push(this);
    }
    load() {
      this.options.onLoad?.();
      this.drawFrame();
    }
    drawFrame() {
      this.draws.push([...this.properties.values()].reduce((n, p) => n + p.writes.length, 0));
      this.rendering = true;
    }
    fail() {
      this.options.onLoadError?.();
    }
    stateMachineInputs() {
      return this.inputs;
    }
    input(name: string) {
      return this.inputs.find((i) => i.name === name)!;
    }
    play(name: string) {
      this.played.push(name);
      this.startRendering();
    }
    pause(name: string) {
      this.paused.push(name);
    }
    startRendering() {
      this.renderCalls.push("start");
      this.drawFrame();
    }
    stopRendering() {
      this.rendering = false;
      this.renderCalls.push("stop");
    }
    cleanup() {
      this.cleaned = true;
    }
    resizeDrawingSurfaceToCanvas() {
      this.drawFrame();
    }
    viewModelByName(name: string) {
      if (!opts.viewModel || name !== "Clock") return null;
      const names = opts.viewModel;
      const props = this.properties;
      const lookup = (kind: string) => (prop: string) => {
        if (!names.includes(prop)) return null;
        const key = `${kind}:${prop}`;
        if (!props.has(key)) props.set(key, new FakeProperty(kind === "string" ? "" : kind === "boolean" ? false : 0));
        return props.get(key)!;
      };
      return {
        instance: () => ({ string: lookup("string"), number: lookup("number"), boolean: lookup("boolean"), color: lookup("color") }),
      };
    }
    bindViewModelInstance(vmi: unknown) {
      this.bound = vmi;
    }
    prop(kind: string, name: string) {
      return this.properties.get(`${kind}:${name}`);
    }
  }
  const module = {
    Rive: FakeRive,
    Layout: class {
      constructor(readonly params: unknown) {}
    },
    Fit: { Contain: "contain" },
    RuntimeLoader: { setWasmUrl() {}, setWasmFallbackUrl() {} },
  };
  return { module, instances };
}
