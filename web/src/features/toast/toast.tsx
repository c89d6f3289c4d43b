import { toast } from "sonner";
import { createContext, useContext, type ReactNode } from "react";
import { StyledToaster } from "@/components/ui/toaster";
import { ToastMascot } from "@/features/mascot/MascotView";

export type ToastKind = "success" | "error" | "warning" | "info";

/** The mascot mood each kind of toast shows unless the caller names another. */
export const KIND_MASCOTS: Record<ToastKind, string> = { success: "saved", error: "oops", warning: "alert", info: "hello" };

/** A kind outside the four reads as information. */
export function toastKind(kind: string | undefined): ToastKind {
  return kind === "success" || kind === "error" || kind === "warning" ? kind : "info";
}

export function showToast(message: string, kind: ToastKind = "info", mood?: string): void {
  const known = toastKind(kind);
  const options = mood ? { icon: <ToastMascot mood={mood} /> } : undefined;
  toast[known](message, options);
}

interface ToastApi {
  show: typeof showToast;
}

const ToastContext = createContext<ToastApi | null>(null);
const API: ToastApi = { show: showToast };

export function useToast(): ToastApi {
  const api = useContext(ToastContext);
  if (!api) throw new Error("useToast must be used within ToastProvider");
  return api;
}

const KIND_ICONS = {
  success: <ToastMascot mood={KIND_MASCOTS.success} />,
  error: <ToastMascot mood={KIND_MASCOTS.error} />,
  warning: <ToastMascot mood={KIND_MASCOTS.warning} />,
  info: <ToastMascot mood={KIND_MASCOTS.info} />,
};

/** The toaster sits below the window's own top bar in every window width. */
const TOP = { top: 44 };

export function ToastProvider({ children }: { children: ReactNode }) {
  return (
    <ToastContext.Provider value={API}>
      {children}
      <StyledToaster position="top-center" closeButton icons={KIND_ICONS} offset={TOP} mobileOffset={TOP} />
    </ToastContext.Provider>
  );
}
