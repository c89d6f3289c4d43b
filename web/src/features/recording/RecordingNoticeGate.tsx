// Mount point of the recording notice; the notice dialog arrives with the recording work.
export function RecordingNoticeGate() {
  return null;
}
