import { QueryClient } from "@tanstack/react-query";
import { isApiError } from "./errors";

export const STALE_TIME_MS = 30_000;
export const GC_TIME_MS = 600_000;
export const MAX_RETRIES = 2;

/** A client error (4xx) will answer the same again; anything else may pass. */
export function shouldRetry(retriesSoFar: number, error: unknown): boolean {
  if (isApiError(error) && error.statusCode >= 400 && error.statusCode <= 499) return false;
  return retriesSoFar < MAX_RETRIES;
}

export function retryDelay(retriesSoFar: number): number {
  return Math.min(1000 * 2 ** retriesSoFar, 8000);
}

export function createQueryClient(): QueryClient {
  return new QueryClient({
    defaultOptions: {
      queries: {
        staleTime: STALE_TIME_MS,
        gcTime: GC_TIME_MS,
        retry: shouldRetry,
        retryDelay,
        refetchOnWindowFocus: true,
        refetchOnReconnect: true,
      },
    },
  });
}

export const queryClient = createQueryClient();
