import { Root as LabelRoot } from "@radix-ui/react-label";
import type { ComponentProps } from "react";
import { mergeClasses } from "@/lib/classes";

export function Label({ className, ...props }: ComponentProps<typeof LabelRoot>) {
  return (
    <LabelRoot
      data-slot="label"
      className={mergeClasses(
        "text-sm leading-none font-medium select-none peer-disabled:cursor-not-allowed peer-disabled:opacity-70",
        className,
      )}
      {...props}
    />
  );
}
