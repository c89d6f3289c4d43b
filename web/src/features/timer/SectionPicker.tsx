// Mount point of the section picker; the picker arrives with the timer work.
export function SectionPicker() {
  return null;
}
