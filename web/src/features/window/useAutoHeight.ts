import { useEffect, useState, type RefObject } from "react";
import { attachAutoHeight } from "./autoHeight";
import "./window.css";

/** Keep the main window as tall as the referenced element, within the screen's work area. */
export function useAutoHeight(ref: RefObject<Element | null>): void {
  // The element can change between renders (a screen swaps its root); follow it.
  const [element, setElement] = useState<Element | null>(null);
  useEffect(() => {
    if (ref.current !== element) setElement(ref.current);
  });
  useEffect(() => {
    if (!element) return;
    return attachAutoHeight(element);
  }, [element]);
}
