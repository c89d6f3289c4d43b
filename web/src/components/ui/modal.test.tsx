import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { useState, type ReactNode } from "react";
import { flushSync } from "react-dom";
import { describe, expect, it, vi } from "vitest";
import { CloseButton, Modal, Sheet } from "./modal";

type Layer = (props: { children: ReactNode; onClose?: () => void }) => ReactNode;

/** A screen with controls before and after its opener, and the layer it opens. */
function Screen({ Layer, onBackdrop }: { Layer: Layer; onBackdrop: () => void }) {
  const [open, setOpen] = useState(false);
  return (
    <>
      <button type="button">Before</button>
      <button type="button" onClick={() => setOpen(true)}>
        Open
      </button>
      <button type="button">After</button>
      {open && (
        <Layer onClose={onBackdrop}>
          <CloseButton onClose={() => setOpen(false)} />
          <input aria-label="Note" />
          <button type="button" onClick={() => setOpen(false)}>
            Done
          </button>
        </Layer>
      )}
    </>
  );
}

const inLayer = () => screen.getByRole("dialog").contains(document.activeElement);

describe.each([
  ["Modal", Modal as Layer],
  ["Sheet", Sheet as Layer],
])("%s", (_, Layer) => {
  it("takes the focus when it opens, keeps Tab inside and gives the focus back when it closes", async () => {
    const user = userEvent.setup();
    render(<Screen Layer={Layer} onBackdrop={vi.fn()} />);
    const opener = screen.getByRole("button", { name: "Open" });
    opener.focus();
    await user.keyboard("{Enter}");

    await waitFor(() => expect(inLayer()).toBe(true));
    expect(document.activeElement).toBe(screen.getByRole("button", { name: "Close" }));
    const visited: string[] = [];
    for (let i = 0; i < 7; i++) {
      await user.tab();
      expect(inLayer()).toBe(true);
      visited.push(document.activeElement?.getAttribute("aria-label") ?? document.activeElement?.textContent ?? "");
    }
    expect(visited).toEqual(["Note", "Done", "Close", "Note", "Done", "Close", "Note"]);
    await user.tab({ shift: true });
    await user.tab({ shift: true });
    expect(document.activeElement).toBe(screen.getByRole("button", { name: "Done" }));

    await user.keyboard("{Enter}");
    expect(screen.queryByRole("dialog")).toBeNull();
    await waitFor(() => expect(document.activeElement).toBe(opener));
  });

  it("stays open on Escape, and a press on the backdrop is the caller's to answer", async () => {
    const user = userEvent.setup();
    const onBackdrop = vi.fn();
    const { container } = render(<Screen Layer={Layer} onBackdrop={onBackdrop} />);
    await user.click(screen.getByRole("button", { name: "Open" }));
    await waitFor(() => expect(inLayer()).toBe(true));

    await user.keyboard("{Escape}");
    expect(screen.getByRole("dialog")).toBeTruthy();
    expect(onBackdrop).not.toHaveBeenCalled();

    const backdrop = container.querySelector(".bg-black\\/45")!;
    act(() => void fireEvent.click(backdrop));
    expect(onBackdrop).toHaveBeenCalledTimes(1);
  });
});

describe("one layer handing over to the next", () => {
  /** A question whose answer, a moment later, asks the next one, as a start asks for the notice and then a section. */
  function Questions() {
    const [step, setStep] = useState<"none" | "first" | "second">("none");
    return (
      <>
        <button type="button" onClick={() => setStep("first")}>
          Start
        </button>
        {step === "first" && (
          <Modal>
            <button
              type="button"
              onClick={() => {
                setStep("none");
                // Drawn before the first layer's focus has found its way back.
                void Promise.resolve().then(() => flushSync(() => setStep("second")));
              }}
            >
              Yes
            </button>
          </Modal>
        )}
        {step === "second" && (
          <Sheet>
            <button type="button" onClick={() => setStep("none")}>
              Pick
            </button>
          </Sheet>
        )}
      </>
    );
  }

  it("gives the focus back to the control that opened the first", async () => {
    const user = userEvent.setup();
    render(<Questions />);
    const start = screen.getByRole("button", { name: "Start" });
    start.focus();
    await user.keyboard("{Enter}");
    await waitFor(() => expect(document.activeElement).toBe(screen.getByRole("button", { name: "Yes" })));
    await user.keyboard("{Enter}");
    await waitFor(() => expect(document.activeElement).toBe(screen.getByRole("button", { name: "Pick" })));
    await user.keyboard("{Enter}");
    await waitFor(() => expect(document.activeElement).toBe(start));
  });
});
