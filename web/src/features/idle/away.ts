import { fetchAvailability } from "@/api/endpoints";

export const AWAY_OK_KEY = "hourlooms_away_ok";
export const AVAILABILITY_WAIT_MS = 3000;

export const AWAY_KINDS: Readonly<Record<string, string>> = {
  leave: "on leave",
  sick: "off sick",
  holiday: "on holiday",
  focus: "in focus time",
};

interface AwayEntry {
  userId?: unknown;
  awayNow?: unknown;
  kind?: unknown;
  part?: unknown;
  endTime?: unknown;
}
export interface AvailabilityReply {
  today?: unknown;
  holiday?: { name?: unknown } | null;
  away?: AwayEntry[];
}

/** The question to ask before a start on a day the user is away, or null. */
export function awayQuestion(reply: AvailabilityReply, userId: string): string | null {
  const entry = (Array.isArray(reply.away) ? reply.away : []).find(
    (a) => a && a.userId === userId && a.awayNow === true && typeof a.kind === "string" && Object.hasOwn(AWAY_KINDS, a.kind),
  );
  if (entry) {
    const when =
      entry.part === "am"
        ? "this morning"
        : entry.part === "pm"
          ? "this afternoon"
          : entry.part === "hours" && typeof entry.endTime === "string" && entry.endTime
            ? `until ${entry.endTime}`
            : "today";
    return `You're marked ${AWAY_KINDS[entry.kind as string]} ${when}. Working anyway?`;
  }
  if (reply.holiday && typeof reply.holiday === "object") {
    return `Today is ${String(reply.holiday.name ?? "")}, a holiday. Working anyway?`;
  }
  return null;
}

function readAcks(): Record<string, unknown> {
  try {
    const parsed: unknown = JSON.parse(localStorage.getItem(AWAY_OK_KEY) ?? "{}");
    return parsed && typeof parsed === "object" && !Array.isArray(parsed) ? (parsed as Record<string, unknown>) : {};
  } catch {
    return {};
  }
}

export function isAwayAcknowledged(userId: string, workspaceId: string, day: string): boolean {
  return readAcks()[`${userId}:${workspaceId}`] === day;
}

export function acknowledgeAway(userId: string, workspaceId: string, day: string): void {
  try {
    const kept = Object.fromEntries(Object.entries(readAcks()).filter(([, v]) => v === day));
    kept[`${userId}:${workspaceId}`] = day;
    localStorage.setItem(AWAY_OK_KEY, JSON.stringify(kept));
  } catch {
    // asked again next time
  }
}

export interface AwayCheckHost {
  userId: string | null;
  /** Show the question and resolve with the answer. */
  ask(question: string): Promise<boolean>;
  isRunning(): boolean;
}

let checking = false;

/** Whether a start may go ahead: asks the user when the service says they are away today. */
export async function checkAway(workspaceId: string, host: AwayCheckHost): Promise<boolean> {
  if (!host.userId) return true;
  if (checking) return false;
  checking = true;
  let timer: ReturnType<typeof setTimeout> | undefined;
  try {
    const reply = (await Promise.race([
      fetchAvailability(workspaceId),
      new Promise<never>((_, reject) => {
        timer = setTimeout(() => reject(new Error("timeout")), AVAILABILITY_WAIT_MS);
      }),
    ])) as AvailabilityReply | undefined;
    clearTimeout(timer);
    if (!reply || !Array.isArray(reply.away)) return true;
    const day = String(reply.today ?? "");
    if (isAwayAcknowledged(host.userId, workspaceId, day)) return true;
    const question = awayQuestion(reply, host.userId);
    if (!question) return true;
    const yes = await host.ask(question);
    if (yes) acknowledgeAway(host.userId, workspaceId, day);
    return yes && !host.isRunning();
  } catch {
    return true;
  } finally {
    clearTimeout(timer);
    checking = false;
  }
}
