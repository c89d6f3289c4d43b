// What tests script and what they read back: the scripted answers and the log of
// requests received.

let nextScriptId = 1;

function queryMatches(wanted, actual) {
  if (!wanted) return true;
  return Object.entries(wanted).every(([key, value]) => {
    const got = actual[key];
    return Array.isArray(got) ? got.includes(String(value)) : got === String(value);
  });
}

// A script answers the next `times` requests matching method + path (+ query subset).
// Fields: method ("*" for any), path (exact) or pathPrefix, query, status, body,
// contentType, headers, date (text, or null for no Date header), delayMs, times
// (default 1, null for every request), passthrough (keep the real answer, apply only
// delay/date/headers), closeConnection (drop the connection instead of answering),
// hold (after the delay, wait for POST /scripts/release before answering),
// redirectTo (answer a redirect: this address as the Location header, status 307
// unless another 3xx is given).
export class ScriptBook {
  #scripts = [];

  add(wanted) {
    if (!wanted || typeof wanted !== 'object') throw new TypeError('a script is an object');
    if (typeof wanted.path !== 'string' && typeof wanted.pathPrefix !== 'string') throw new TypeError('a script needs "path" or "pathPrefix"');
    if (wanted.times !== undefined && wanted.times !== null && !(Number.isSafeInteger(wanted.times) && wanted.times > 0)) {
      throw new TypeError('"times" is a positive whole number or null');
    }
    if (wanted.delayMs !== undefined && !(Number.isFinite(wanted.delayMs) && wanted.delayMs >= 0)) throw new TypeError('"delayMs" is a number of milliseconds');
    if (wanted.redirectTo !== undefined && typeof wanted.redirectTo !== 'string') throw new TypeError('"redirectTo" is an address');
    if (wanted.redirectTo !== undefined && wanted.status !== undefined && !(wanted.status >= 300 && wanted.status <= 399)) {
      throw new TypeError('a redirect answers a 3xx status');
    }
    const redirect = wanted.redirectTo === undefined ? {} : { location: wanted.redirectTo };
    const script = {
      id: nextScriptId++,
      method: (wanted.method ?? '*').toUpperCase(),
      path: wanted.path,
      pathPrefix: wanted.pathPrefix,
      query: wanted.query,
      status: wanted.status ?? (wanted.redirectTo === undefined ? 200 : 307),
      body: wanted.body,
      contentType: wanted.contentType,
      headers: { ...(wanted.headers ?? {}), ...redirect },
      date: wanted.date,
      delayMs: wanted.delayMs ?? 0,
      remaining: wanted.times === undefined ? 1 : wanted.times,
      passthrough: Boolean(wanted.passthrough),
      closeConnection: Boolean(wanted.closeConnection),
      hold: Boolean(wanted.hold),
      used: 0,
    };
    this.#scripts.push(script);
    return script;
  }

  take(method, path, query) {
    const script = this.#scripts.find(
      (s) =>
        (s.method === '*' || s.method === method) &&
        (s.path !== undefined ? s.path === path : path.startsWith(s.pathPrefix)) &&
        queryMatches(s.query, query),
    );
    if (!script) return null;
    script.used += 1;
    if (script.remaining !== null) {
      script.remaining -= 1;
      if (script.remaining === 0) this.#scripts.splice(this.#scripts.indexOf(script), 1);
    }
    return script;
  }

  list() {
    return this.#scripts.map((s) => ({ ...s }));
  }

  clear() {
    this.#scripts = [];
  }
}

export class RequestLog {
  #entries = [];
  #seq = 0;
  #waiters = new Set();

  // `remotePort` tells the client's connections apart: requests on one kept-alive connection share it.
  record({ method, path, query, headers, body, remotePort = null }) {
    const entry = { seq: ++this.#seq, at: new Date().toISOString(), method, path, query, headers, body, remotePort, status: null, scriptId: null };
    this.#entries.push(entry);
    if (this.#entries.length > 5000) this.#entries.shift();
    return entry;
  }

  // Called once an entry's answer is known.
  settled() {
    for (const waiter of [...this.#waiters]) waiter.check();
  }

  filter({ method, path, pathPrefix, since } = {}) {
    return this.#entries.filter(
      (e) =>
        (!method || e.method === method.toUpperCase()) &&
        (!path || e.path === path) &&
        (!pathPrefix || e.path.startsWith(pathPrefix)) &&
        (!since || e.seq > Number(since)),
    );
  }

  // Resolves once `count` matching requests have been answered, or at the timeout.
  wait(filter, count, timeoutMs) {
    return new Promise((resolve) => {
      const answered = () => this.filter(filter).filter((e) => e.status !== null);
      const waiter = {
        check: () => {
          const found = answered();
          if (found.length >= count) waiter.finish(found, false);
        },
        finish: (found, timedOut) => {
          clearTimeout(timer);
          this.#waiters.delete(waiter);
          resolve({ requests: found, timedOut });
        },
      };
      const timer = setTimeout(() => waiter.finish(answered(), true), timeoutMs);
      this.#waiters.add(waiter);
      waiter.check();
    });
  }

  clear() {
    this.#entries = [];
  }

  get lastSeq() {
    return this.#seq;
  }

  // Ends every pending wait at once (shutdown).
  releaseWaiters() {
    for (const waiter of [...this.#waiters]) waiter.finish([], true);
  }
}
