import { clsx, type ClassValue } from "clsx";
import { twMerge } from "tailwind-merge";

/** Join class parts (clsx) and let a later Tailwind class win over an earlier one of its group. */
export function mergeClasses(...parts: ClassValue[]): string {
  return twMerge(clsx(parts));
}
