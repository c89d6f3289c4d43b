// An in-page stand-in for the host's bridge: records every invoke, answers
// from per-command scripts, and delivers events to the handlers registered
// through listen just as the host's bridge script does.
import type { EventHandler, EventMessage, TallomerIpc } from "@/native/bridge";

export interface InvokeRecord {
  cmd: string;
  args: Record<string, unknown> | undefined;
}

type Reply = unknown | ((args: Record<string, unknown> | undefined) => unknown);

/** Marks a scripted reply as a rejection with the given host text. */
export class Rejection {
  constructor(readonly text: string) {}
}

export class FakeBridge {
  readonly invokes: InvokeRecord[] = [];
  label: string;
  private replies = new Map<string, Reply[]>();
  private handlers = new Map<number, { event: string; handler: EventHandler }>();
  private nextId = 1;

  constructor(label = "main") {
    this.label = label;
  }

  /** Answer every call of `cmd` with `reply` (a value, a Rejection, or a function of the args). */
  reply(cmd: string, reply: Reply): this {
    this.replies.set(cmd, [reply]);
    return this;
  }

  /** Answer the next calls of `cmd` in turn; the last reply then repeats. */
  replySequence(cmd: string, ...replies: Reply[]): this {
    this.replies.set(cmd, replies);
    return this;
  }

  reject(cmd: string, text: string): this {
    return this.reply(cmd, new Rejection(text));
  }

  calls(cmd: string): InvokeRecord[] {
    return this.invokes.filter((record) => record.cmd === cmd);
  }

  commandNames(): string[] {
    return this.invokes.map((record) => record.cmd);
  }

  listenerCount(event: string): number {
    return [...this.handlers.values()].filter((h) => h.event === event).length;
  }

  /** Deliver an event to this page, as the host would. */
  deliver(event: string, payload: unknown = null): void {
    const message: EventMessage = { event, payload };
    for (const entry of [...this.handlers.values()]) {
      if (entry.event === event) entry.handler(message);
    }
  }

  private async answer(cmd: string, args: Record<string, unknown> | undefined): Promise<unknown> {
    switch (cmd) {
      case "plugin:event|listen":
        return this.nextId++;
      case "plugin:event|unlisten":
        return null;
      case "plugin:event|emit":
        this.deliver(String(args?.event), args?.payload ?? null);
        return null;
    }
    const queue = this.replies.get(cmd);
    if (!queue) return null;
    const next = queue.length > 1 ? queue.shift() : queue[0];
    const value = typeof next === "function" ? (next as (a: unknown) => unknown)(args) : next;
    const settled = await value;
    if (settled instanceof Rejection) throw settled.text;
    return settled;
  }

  asIpc(): TallomerIpc {
    const invoke = (cmd: string, args?: Record<string, unknown>) => {
      this.invokes.push({ cmd, args });
      return this.answer(cmd, args);
    };
    const self = this;
    return Object.freeze({
      invoke,
      listen: (event: string, handler: EventHandler) =>
        invoke("plugin:event|listen", { event }).then((id) => {
          self.handlers.set(id as number, { event, handler });
          return id as number;
        }),
      unlisten: (event: string, eventId: number) => {
        self.handlers.delete(eventId);
        return invoke("plugin:event|unlisten", { event, eventId });
      },
      get label() {
        return self.label;
      },
      deliver: (message: EventMessage) => self.deliver(message.event, message.payload),
    });
  }
}

export function installFakeBridge(label = "main"): FakeBridge {
  const bridge = new FakeBridge(label);
  Object.defineProperty(window, "__TALLOMER_IPC__", {
    value: bridge.asIpc(),
    configurable: true,
    enumerable: false,
  });
  return bridge;
}

export function uninstallFakeBridge(): void {
  delete (window as { __TALLOMER_IPC__?: unknown }).__TALLOMER_IPC__;
}
