/**
 * Counts the renders of function components by name, through the hook React
 * offers its developer tools. The hook has to be in place before React loads,
 * so this module is the first setup file; it counts only inside `countRenders`.
 */

interface Fiber {
  type: unknown;
  child: Fiber | null;
  sibling: Fiber | null;
  alternate: Fiber | null;
  flags: number;
}

// React marks a fiber whose component ran in this render; a bailed-out one is cloned without it.
const PERFORMED_WORK = 1;

let counts: Map<string, number> | null = null;

type Named = { displayName?: string; name?: string };

// A plain function component, or one passed through forwardRef (as icon libraries do).
function componentName(fiber: Fiber): string | null {
  const type = fiber.type;
  if (typeof type === "function") return (type as Named).displayName || type.name || null;
  if (type && typeof type === "object" && "render" in type && typeof type.render === "function") {
    return (type as Named).displayName || type.render.name || null;
  }
  return null;
}

function visit(first: Fiber | null, seen: Map<string, number>): void {
  for (let fiber = first; fiber; fiber = fiber.sibling) {
    const before = fiber.alternate;
    const name = componentName(fiber);
    if (name && (before === null || (fiber.flags & PERFORMED_WORK) !== 0)) seen.set(name, (seen.get(name) ?? 0) + 1);
    // Children React did not clone are the previous commit's, untouched by this one.
    if (before === null || fiber.child !== before.child) visit(fiber.child, seen);
  }
}

const hook = {
  supportsFiber: true,
  isDisabled: false,
  renderers: new Map(),
  inject: () => 1,
  checkDCE: () => undefined,
  onCommitFiberUnmount: () => undefined,
  onPostCommitFiberRoot: () => undefined,
  onCommitFiberRoot: (_renderer: number, root: { current: Fiber }) => {
    if (counts) visit(root.current, counts);
  },
};

const host = globalThis as { __REACT_DEVTOOLS_GLOBAL_HOOK__?: unknown };
host.__REACT_DEVTOOLS_GLOBAL_HOOK__ ??= hook;

/** Runs `act` and answers how often each named component rendered while it ran. */
export function countRenders(act: () => void): Map<string, number> {
  const seen = new Map<string, number>();
  counts = seen;
  try {
    act();
  } finally {
    counts = null;
  }
  return seen;
}
