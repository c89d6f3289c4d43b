// The service's own clock. Tests move it (offset) or pin it (frozen) through the
// control interface so that "Date" headers, timer starts and the service day can be
// set without waiting.
export class ServiceClock {
  #offsetMs = 0;
  #frozenAt = null;

  now() {
    return this.#frozenAt ?? Date.now() + this.#offsetMs;
  }

  nowIso() {
    return new Date(this.now()).toISOString();
  }

  // The service's calendar day (UTC), YYYY-MM-DD.
  today() {
    return this.nowIso().slice(0, 10);
  }

  // { now?: RFC 3339 text, offsetMs?: number, frozen?: boolean }
  set({ now, offsetMs, frozen } = {}) {
    if (now !== undefined && now !== null) {
      const at = Date.parse(now);
      if (Number.isNaN(at)) throw new RangeError(`not a date-time: ${now}`);
      this.#offsetMs = at - Date.now();
      this.#frozenAt = frozen ? at : null;
    } else if (offsetMs !== undefined) {
      if (!Number.isFinite(offsetMs)) throw new RangeError('offsetMs must be a number');
      this.#offsetMs = offsetMs;
      this.#frozenAt = frozen ? Date.now() + offsetMs : null;
    } else if (frozen !== undefined) {
      const at = this.now();
      this.#offsetMs = at - Date.now();
      this.#frozenAt = frozen ? at : null;
    }
  }

  reset() {
    this.#offsetMs = 0;
    this.#frozenAt = null;
  }

  describe() {
    return { now: this.nowIso(), offsetMs: this.#offsetMs, frozen: this.#frozenAt !== null };
  }
}
