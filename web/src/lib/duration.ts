function parts(seconds: number): [h: number, m: number, s: number] {
  const t = Number.isFinite(seconds) ? Math.max(0, Math.floor(seconds)) : 0;
  return [Math.floor(t / 3600), Math.floor((t % 3600) / 60), t % 60];
}

const pad2 = (n: number) => String(n).padStart(2, "0");

/** "1h 02m": whole hours and minutes, never negative. */
export function formatHoursMinutes(seconds: number): string {
  const [h, m] = parts(seconds);
  return `${h}h ${pad2(m)}m`;
}

/** "1:02:05": hours unpadded, minutes and seconds two digits. */
export function formatClock(seconds: number): string {
  const [h, m, s] = parts(seconds);
  return `${h}:${pad2(m)}:${pad2(s)}`;
}
