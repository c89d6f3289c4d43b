import { apiRequest } from "@/native/commands";
import { ApiError } from "./errors";

export const UNAUTHORIZED_EVENT = "hourlooms:unauthorized";

export interface RequestOptions {
  method?: string;
  body?: unknown;
}

function failureText(error: unknown): string {
  if (typeof error === "string") return error;
  if (error instanceof Error) return error.message;
  return "Network error";
}

/** One service request through the native proxy; fails with ApiError for a failed call or a non-2xx status. */
export async function serviceRequest<T = unknown>(path: string, options: RequestOptions = {}): Promise<T | undefined> {
  const method = options.method ?? "GET";
  console.log(`[API] ${method} ${path}`);
  let reply;
  try {
    reply = await apiRequest(method, path, options.body ?? null);
  } catch (error) {
    const message = failureText(error) || "Network error";
    console.error(`[API] ${method} ${path} -> Error:`, message);
    throw new ApiError(message, 0);
  }
  const { status, body } = reply;
  if (status < 200 || status >= 300) {
    let message = `Request failed with status ${status}`;
    let code: string | undefined;
    try {
      const parsed: unknown = JSON.parse(body);
      if (parsed && typeof parsed === "object") {
        const record = parsed as Record<string, unknown>;
        if (typeof record.message === "string" && record.message !== "") message = record.message;
        if (typeof record.error === "string") code = record.error;
      }
    } catch {
      // An unreadable error body keeps the default text.
    }
    console.error(`[API] ${method} ${path} -> ${status}:`, message);
    if (status === 401) window.dispatchEvent(new CustomEvent(UNAUTHORIZED_EVENT));
    throw new ApiError(message, status, code);
  }
  if (body === "") return undefined;
  return JSON.parse(body) as T;
}
