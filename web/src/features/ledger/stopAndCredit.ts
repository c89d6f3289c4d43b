import { stopTimer } from "@/features/timer/timerActions";
import { clearPendingIdle, creditSession, snapshotSession, takePendingIdle } from "./ledger";

/**
 * Every stop the user makes goes through here: the session is read before the
 * stop resets the timer, and credited to today's ledger only once the service
 * accepted the stop, less idle time an automatic stop reported meanwhile.
 */
export async function stopAndCredit(workspaceId: string, projectId: string, notes?: string | null): Promise<void> {
  const snapshot = snapshotSession();
  clearPendingIdle();
  try {
    await stopTimer(workspaceId, projectId, notes);
  } catch (error) {
    clearPendingIdle();
    throw error;
  }
  const pending = takePendingIdle();
  const idle = pending && pending.sessionId === snapshot.sessionId ? pending.idleSec : 0;
  creditSession(snapshot, idle);
}
