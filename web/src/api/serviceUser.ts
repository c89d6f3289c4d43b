// The signed-in user's identifier narrows some lists to that user; the auth
// store provides it, so the service client does not depend on the store.
let provider: () => string | undefined = () => undefined;

export function setServiceUserProvider(next: () => string | undefined): void {
  provider = next;
}

export function signedInUserId(): string | undefined {
  return provider();
}
