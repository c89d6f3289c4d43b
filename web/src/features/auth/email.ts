export const EXAMPLE_DOMAIN = "company.com";

const WHITESPACE = /\s/;

/** The trimmed address when it has the shape of one, else null. */
export function validEmail(text: string): string | null {
  const t = text.trim();
  const at = t.indexOf("@");
  if (at <= 0 || t.length > 254 || WHITESPACE.test(t)) return null;
  const domain = t.slice(at + 1);
  if (!domain.includes(".") || domain.startsWith(".") || domain.endsWith(".") || domain.includes("@")) return null;
  return t;
}

/** What is wrong with the typed address, in words the user can act on; null when nothing is. */
export function emailProblem(text: string): string | null {
  if (validEmail(text) !== null) return null;
  const t = text.trim();
  if (t === "") return "Enter the email address you use for Tallomer.";
  if (WHITESPACE.test(t)) return "An email address has no spaces in it.";
  if (!t.includes("@")) return "That isn’t an email address — it needs an @ and the domain after it.";
  if (t.startsWith("@")) return "Something goes before the @ — the name part of your address.";
  return `That isn’t a whole email address — it needs a domain after the @, like ${EXAMPLE_DOMAIN}.`;
}

export type SignInStage = "email" | "browser" | "done";

export function signInMood(
  stage: SignInStage,
  field: { failing: boolean; problem: boolean; focused: boolean },
): "win" | "mail" | "oops" | "confused" | "watch" | "hello" {
  if (stage === "done") return "win";
  if (stage === "browser") return "mail";
  if (field.failing) return "oops";
  if (field.problem) return "confused";
  return field.focused ? "watch" : "hello";
}

// Characters of the field's 14 px text that fit in a pixel of width, less its padding.
const CHAR_PX = 14 * 0.55;
const FIELD_PADDING_PX = 24;

/** How many characters the field shows at the given container width. */
export function fieldChars(containerWidth: number): number {
  return Math.max(0, (containerWidth - FIELD_PADDING_PX) / CHAR_PX);
}

/** Where the mascot looks while the user types: from 8 (start of the field) to 92 (its far end). */
export function gazeFor(mood: string, chars: number, typedLength: number): number {
  if (mood !== "watch" || !(chars > 0)) return 50;
  const n = Math.min(1, typedLength / chars);
  return Math.floor(8 + (92 - 8) * n + 0.5);
}
