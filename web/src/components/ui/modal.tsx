import * as Dialog from "@radix-ui/react-dialog";
import { useLayoutEffect, useRef, useState, type ReactNode } from "react";
import { mergeClasses } from "@/lib/classes";

export function Backdrop({ onClose }: { onClose?: () => void }) {
  // Clickable while an open dialog makes the rest of the page ignore the pointer.
  return <div className="pointer-events-auto fixed inset-0 z-40 bg-black/45" onClick={onClose} aria-hidden="true" />;
}

// The opener of a layer that has just closed, until the focus is back on it: a layer
// that opens in the meantime (one question handing over to the next) answers to it.
let closingOpener: HTMLElement | null = null;
// Each open layer's opener, by its panel: an opener inside a layer that has closed
// since hands on to the control that opened that layer.
const openers = new WeakMap<Element, HTMLElement | null>();

/** The control to give the focus back to when a layer opening now closes. */
function openerNow(): HTMLElement | null {
  const active = document.activeElement;
  if (active instanceof HTMLElement && active !== document.body) return active;
  return closingOpener?.isConnected ? closingOpener : null;
}

/** The opener itself, or, when it went with a layer that closed, that layer's opener. */
function returnTarget(opener: HTMLElement | null): HTMLElement | null {
  let target = opener;
  while (target && !target.isConnected) {
    const layer = target.closest('[role="dialog"]');
    target = layer ? (openers.get(layer) ?? null) : null;
  }
  return target;
}

/**
 * A modal layer's panel: takes the focus when it opens (unless its content already placed it),
 * keeps Tab inside while open and gives the focus back to its opener when it closes. It never
 * closes itself: Escape and presses outside are left to the caller's own controls and backdrop.
 */
function FocusHoldingPanel({ children, className, hud }: { children: ReactNode; className: string; hud?: boolean }) {
  const [opener] = useState(openerNow);
  const panel = useRef<HTMLDivElement>(null);
  useLayoutEffect(() => {
    if (panel.current) openers.set(panel.current, opener);
    return () => {
      closingOpener = returnTarget(opener);
    };
  }, [opener]);
  const keepOpen = (event: Event) => event.preventDefault();
  return (
    <Dialog.Root open>
      <Dialog.Content
        ref={panel}
        aria-modal="true"
        aria-describedby={undefined}
        data-hud={hud ? "panel" : undefined}
        className={className}
        onEscapeKeyDown={keepOpen}
        onInteractOutside={keepOpen}
        onCloseAutoFocus={(event) => {
          event.preventDefault();
          const target = returnTarget(opener);
          if (closingOpener === target) closingOpener = null;
          target?.focus({ preventScroll: true });
        }}
      >
        {children}
      </Dialog.Content>
    </Dialog.Root>
  );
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
        <FocusHoldingPanel hud={hud} className={mergeClasses("hl-modal-panel pointer-events-auto", className)}>
          {children}
        </FocusHoldingPanel>
      </div>
    </>
  );
}

export function Sheet({ children, onClose }: { children: ReactNode; onClose?: () => void }) {
  return (
    <>
      <Backdrop onClose={onClose} />
      <FocusHoldingPanel className="hl-sheet-panel">{children}</FocusHoldingPanel>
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
