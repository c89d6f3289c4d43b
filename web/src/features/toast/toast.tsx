import { toast } from "sonner";
import type { ReactNode } from "react";
import { StyledToaster } from "@/components/ui/toaster";

export type ToastKind = "success" | "error" | "warning" | "info";

export function showToast(message: string, kind: ToastKind = "info", mood?: string): void {
  const options = mood ? { className: `hl-toast-mood-${mood}` } : undefined;
  toast[kind](message, options);
}

export function useToast() {
  return { show: showToast };
}

export function ToastProvider({ children }: { children: ReactNode }) {
  return (
    <>
      {children}
      <StyledToaster position="top-center" closeButton />
    </>
  );
}
