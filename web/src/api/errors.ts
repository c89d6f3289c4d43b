/** A failed service request: the text to show, the HTTP status (0 when the call itself failed) and the service's code. */
export class ApiError extends Error {
  readonly statusCode: number;
  readonly code: string | undefined;
  constructor(message: string, statusCode: number, code?: string) {
    super(message);
    this.name = "ApiError";
    this.statusCode = statusCode;
    this.code = code;
  }
}

export function isApiError(error: unknown): error is ApiError {
  return error instanceof ApiError;
}
