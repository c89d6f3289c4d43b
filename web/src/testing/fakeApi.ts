// Answers the bridge's api_request the way the service does: routes keyed
// "METHOD /path", each a reply (status and JSON body) or a function of the
// request body; anything unrouted answers 404 NOT_FOUND.
import type { FakeBridge } from "./fakeBridge";

export interface ApiAnswer {
  status?: number;
  json?: unknown;
}
export type ApiRoute = ApiAnswer | ((body: unknown, path: string) => ApiAnswer | Promise<ApiAnswer>);

export function serveApi(bridge: FakeBridge, routes: Record<string, ApiRoute | ApiRoute[]>) {
  const queues = new Map(Object.entries(routes).map(([k, v]) => [k, Array.isArray(v) ? [...v] : [v]]));
  bridge.reply("api_request", async (args: Record<string, unknown> | undefined) => {
    const method = String(args?.method);
    const path = String(args?.path);
    const key = `${method} ${path.split("?")[0]}`;
    const queue = queues.get(key);
    if (!queue) return { status: 404, body: JSON.stringify({ message: "Not found", error: "NOT_FOUND" }) };
    const next = queue.length > 1 ? queue.shift()! : queue[0];
    const answer = typeof next === "function" ? await next(args?.body, path) : next;
    return { status: answer.status ?? 200, body: answer.json === undefined ? "" : JSON.stringify(answer.json) };
  });
  return {
    /** Replace one route (a list answers in turn, its last answer repeating). */
    set(key: string, route: ApiRoute | ApiRoute[]) {
      queues.set(key, Array.isArray(route) ? [...route] : [route]);
    },
    requests: (key?: string) =>
      bridge
        .calls("api_request")
        .map((c) => ({ key: `${String(c.args?.method)} ${String(c.args?.path).split("?")[0]}`, body: c.args?.body }))
        .filter((r) => key === undefined || r.key === key),
  };
}

export function acceptRecordingNotice(): void {
  localStorage.setItem("tallomer.recording-notice.nobody", "3");
}
