import type { ReactNode } from "react";
import { mergeClasses } from "@/lib/classes";

export function Backdrop({ onClose }: { onClose?: () => void }) {
  return <div className="fixed inset-0 z-40 bg-black/45" onClick={onClose} aria-hidden="true" />;
}

export function Modal({
  children,
  onClose,
  className,
  hud,
}: {
  children: ReactNode;
  onClose?: () => void;
  className?: string;
  /** Gives the panel the squared layer's framed panel look. */
  hud?: boolean;
}) {
  return (
    <>
      <Backdrop onClose={onClose} />
      <div className="pointer-events-none fixed inset-0 z-50 flex items-center p-4">
        <div
          role="dialog"
          aria-modal="true"
          data-hud={hud ? "panel" : undefined}
          className={mergeClasses("hl-modal-panel pointer-events-auto", className)}
        >
          {children}
        </div>
      </div>
    </>
  );
}

export function Sheet({ children, onClose }: { children: ReactNode; onClose?: () => void }) {
  return (
    <>
      <Backdrop onClose={onClose} />
      <div role="dialog" aria-modal="true" className="hl-sheet-panel">
        {children}
      </div>
    </>
  );
}

export function CloseButton({ onClose, title = "Close" }: { onClose?: () => void; title?: string }) {
  return (
    <button type="button" title={title} onClick={onClose} className="hl-close hlv2-hover-text">
      <svg width="10" height="10" viewBox="0 0 10 10" aria-hidden="true">
        <path d="M1 1l8 8M9 1l-8 8" stroke="currentColor" strokeWidth="2.6" strokeLinecap="round" />
      </svg>
      <span className="sr-only">{title}</span>
    </button>
  );
}
