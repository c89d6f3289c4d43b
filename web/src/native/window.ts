import { invoke, windowLabel } from "./bridge";
import { listen, type UnlistenFn } from "./events";

export interface PhysicalSize {
  width: number;
  height: number;
}
export interface PhysicalPosition {
  x: number;
  y: number;
}
export interface Monitor {
  name: string | null;
  size: PhysicalSize;
  position: PhysicalPosition;
  scaleFactor: number;
  workArea: { position: PhysicalPosition; size: PhysicalSize };
}
export type SizeArg = { type: "Logical" | "Physical"; width: number; height: number };
export type PositionArg = { type: "Logical" | "Physical"; x: number; y: number };

export const FOCUS_EVENT = "tallomer://focus";
export const BLUR_EVENT = "tallomer://blur";

/** The window this page runs in. */
export const currentWindow = {
  label: (): string => windowLabel(),
  isMinimized: () => invoke<boolean>("plugin:window|is_minimized"),
  isVisible: () => invoke<boolean>("plugin:window|is_visible"),
  outerSize: () => invoke<PhysicalSize>("plugin:window|outer_size"),
  innerSize: () => invoke<PhysicalSize>("plugin:window|inner_size"),
  outerPosition: () => invoke<PhysicalPosition>("plugin:window|outer_position"),
  scaleFactor: () => invoke<number>("plugin:window|scale_factor"),
  currentMonitor: () => invoke<Monitor | null>("plugin:window|current_monitor"),
  setSize: (size: SizeArg) => invoke<null>("plugin:window|set_size", { size }),
  setPosition: (position: PositionArg) => invoke<null>("plugin:window|set_position", { position }),
  show: () => invoke<null>("plugin:window|show"),
  setFocus: () => invoke<null>("plugin:window|set_focus"),

  /** Focus changes of this window only: true on focus, false on blur. */
  async onFocusChanged(handler: (focused: boolean) => void): Promise<UnlistenFn> {
    const stopFocus = await listen(FOCUS_EVENT, () => handler(true));
    try {
      const stopBlur = await listen(BLUR_EVENT, () => handler(false));
      return () => {
        stopFocus();
        stopBlur();
      };
    } catch (error) {
      stopFocus();
      throw error;
    }
  },
};
