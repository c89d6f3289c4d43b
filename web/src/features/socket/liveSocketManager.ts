// Started once per page by the boot. The live timer socket lands with the
// socket work; until then timer changes made elsewhere arrive through the
// native takeover and the focus sync.
export function startLiveSocketManager(): () => void {
  return () => undefined;
}
