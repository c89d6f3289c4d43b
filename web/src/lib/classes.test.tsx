import { render, screen } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { Button } from "@/components/ui/button";
import { mergeClasses } from "./classes";

describe("mergeClasses", () => {
  it.each([
    [["px-2", "px-4"], "px-4"],
    [["text-sm", { "text-lg": true, hidden: false }], "text-lg"],
    [["a", ["b", undefined, null, 0]], "a b"],
    [["bg-primary hover:bg-primary/90", "bg-destructive"], "hover:bg-primary/90 bg-destructive"],
  ])("%j gives %j", (parts, expected) => {
    expect(mergeClasses(...parts)).toBe(expected);
  });
});

describe("Button", () => {
  it("marks its slot, variant and size, caller classes last", () => {
    render(
      <Button variant="outline" size="sm" className="h-12">
        Go
      </Button>,
    );
    const button = screen.getByRole("button", { name: "Go" });
    expect(button.dataset).toMatchObject({ slot: "button", variant: "outline", size: "sm" });
    expect(button.className).toContain("h-12");
    expect(button.className).not.toContain("h-8");
  });

  it("renders its child as the element with asChild", () => {
    render(
      <Button asChild>
        <a href="#x">Link</a>
      </Button>,
    );
    const link = screen.getByRole("link", { name: "Link" });
    expect(link.dataset).toMatchObject({ slot: "button", variant: "default", size: "default" });
  });
});
