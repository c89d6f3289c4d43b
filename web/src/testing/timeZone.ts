import { afterEach } from "vitest";

const original = process.env.TZ;

/** Run the rest of the file's tests in `zone`; the process zone comes back after each test. */
export function inTimeZone(zone: string): void {
  process.env.TZ = zone;
}

afterEach(() => {
  if (original === undefined) delete process.env.TZ;
  else process.env.TZ = original;
});
