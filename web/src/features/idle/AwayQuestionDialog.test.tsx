import { fireEvent, render, screen } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { AwayQuestionDialog } from "./AwayQuestionDialog";

describe("AwayQuestionDialog", () => {
  it.each([
    ["Start anyway", true],
    ["Not now", false],
  ])("%s answers %s, and the start button has the focus", (name, yes) => {
    const onAnswer = vi.fn();
    render(<AwayQuestionDialog question="You're marked on leave today. Working anyway?" onAnswer={onAnswer} />);
    expect(document.activeElement?.textContent).toBe("Start anyway");
    fireEvent.click(screen.getByRole("button", { name }));
    expect(onAnswer.mock.calls).toEqual([[yes]]);
  });

  it("a click beside the dialog answers no", () => {
    const onAnswer = vi.fn();
    const { baseElement } = render(<AwayQuestionDialog question="Today is Midsummer, a holiday. Working anyway?" onAnswer={onAnswer} />);
    fireEvent.click(baseElement.querySelector(".z-40")!);
    expect(onAnswer.mock.calls).toEqual([[false]]);
  });
});
