import { Indicator, Item, Root } from "@radix-ui/react-radio-group";
import type { ComponentProps } from "react";
import { mergeClasses } from "@/lib/classes";

export function RadioGroup({ className, ...props }: ComponentProps<typeof Root>) {
  return <Root data-slot="radio-group" className={mergeClasses("grid gap-3", className)} {...props} />;
}

export function RadioGroupItem({ className, ...props }: ComponentProps<typeof Item>) {
  return (
    <Item
      data-slot="radio-group-item"
      className={mergeClasses(
        "aspect-square size-4 shrink-0 rounded-full border border-input text-primary shadow-sm outline-none focus-visible:ring-[3px] focus-visible:ring-ring/50 disabled:cursor-not-allowed disabled:opacity-50 data-[state=checked]:border-primary",
        className,
      )}
      {...props}
    >
      <Indicator data-slot="radio-group-indicator" className="flex items-center justify-center">
        <span className="size-2 rounded-full bg-primary" />
      </Indicator>
    </Item>
  );
}
