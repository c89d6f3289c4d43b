/**
 * The longest start of `text` of at most `maxUnits` UTF-16 code units that
 * ends on a code-point boundary: a surrogate pair is kept whole or dropped,
 * never halved, so the cut text is always well-formed.
 */
export function cutText(text: string, maxUnits: number): string {
  if (text.length <= maxUnits) return text;
  const end = Math.max(0, Math.floor(maxUnits));
  const last = end > 0 ? text.charCodeAt(end - 1) : 0;
  const halvesPair = last >= 0xd800 && last <= 0xdbff;
  return text.slice(0, halvesPair ? end - 1 : end);
}
