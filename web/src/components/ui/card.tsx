import type { ComponentProps } from "react";
import { mergeClasses } from "@/lib/classes";

export function Card({ className, ...props }: ComponentProps<"div">) {
  return (
    <div
      data-slot="card"
      className={mergeClasses("rounded-xl border bg-card text-card-foreground shadow", className)}
      {...props}
    />
  );
}
