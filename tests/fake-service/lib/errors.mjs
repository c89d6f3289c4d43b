// A refusal the service answers with a status and {"message", "error"}.
export class ServiceError extends Error {
  constructor(status, code, message, extra = {}) {
    super(message);
    this.status = status;
    this.code = code;
    this.extra = extra;
  }

  toBody() {
    return { message: this.message, error: this.code, ...this.extra };
  }
}

export const fail = (status, code, message, extra) => new ServiceError(status, code, message, extra);
