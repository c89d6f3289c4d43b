import { act, fireEvent, render, screen } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { AUTH_BROWSER_EVENT } from "@/api/account";
import { installFakeBridge, type FakeBridge } from "@/testing/fakeBridge";
import { resetAuthForTests, useAuthStore } from "./authStore";
import { arrivalMessage, LAST_EMAIL_KEY, SignInScreen } from "./SignInScreen";

const toasts = vi.hoisted(() => [] as { message: string; kind: string }[]);
vi.mock("@/features/toast/toast", () => ({
  showToast: (message: string, kind: string) => toasts.push({ message, kind }),
}));
vi.mock("@/features/mascot/animationRuntime", () => ({
  loadAnimationRuntime: () => Promise.reject(new Error("no art in tests")),
  prefersReducedMotion: () => true,
}));

let bridge: FakeBridge;
const flush = () => act(() => new Promise((r) => setTimeout(r, 0)));

beforeEach(() => {
  toasts.length = 0;
  resetAuthForTests();
  useAuthStore.setState({ loading: false });
  bridge = installFakeBridge();
  bridge.reply("auth_browser_start", "https://tallomer.test/desktop-auth");
  bridge.reply("plugin:app|version", "0.9.7");
});

const field = () => screen.getByLabelText("Work email") as HTMLInputElement;
const type = (text: string) => fireEvent.change(field(), { target: { value: text } });
const submit = () => fireEvent.click(screen.getByRole("button", { name: /continue/i }));

describe("SignInScreen", () => {
  it("starts with the remembered address, shows the version and asks nothing until submitted", async () => {
    localStorage.setItem(LAST_EMAIL_KEY, "ada@example.com");
    render(<SignInScreen />);
    await flush();
    expect(field().value).toBe("ada@example.com");
    expect(document.activeElement).toBe(field());
    expect(screen.getByText(/Desktop · v0\.9\.7/)).toBeTruthy();
    expect(screen.getByRole("heading").textContent).toBe("Back to work.");
    expect(bridge.calls("auth_browser_start")).toHaveLength(0);
  });

  it("shows the problem under the field and starts nothing for a bad address", async () => {
    render(<SignInScreen />);
    type("@example.com");
    submit();
    const problem = screen.getByRole("alert");
    expect(problem.textContent).toBe("Something goes before the @ — the name part of your address.");
    expect(field().getAttribute("aria-invalid")).toBe("true");
    expect(field().getAttribute("aria-describedby")).toBe(problem.id);
    expect(screen.getByTestId("mascot").dataset.mood).toBe("confused");
    await flush();
    expect(bridge.calls("auth_browser_start")).toHaveLength(0);
    type("a@example");
    expect(screen.queryByRole("alert")).toBeNull();
  });

  it("starts with the trimmed address, remembers it and waits in the browser stage", async () => {
    render(<SignInScreen />);
    type("  ada@example.com ");
    const typed = field().value;
    submit();
    await flush();
    expect(bridge.calls("auth_browser_start")[0].args).toEqual({ email: "ada@example.com" });
    expect(localStorage.getItem(LAST_EMAIL_KEY)).toBe("ada@example.com");
    expect(screen.getByRole("heading").textContent).toBe("Finish in your browser.");
    expect(screen.getByText(/We opened Tallomer in your browser for ada@example.com\. Sign in there and press/)).toBeTruthy();
    expect(screen.getByTestId("mascot").dataset.mood).toBe("mail");

    fireEvent.click(screen.getByRole("button", { name: "Use a different email" }));
    await flush();
    expect(bridge.calls("auth_browser_cancel")).toHaveLength(1);
    expect(screen.getByRole("heading").textContent).toBe("Back to work.");
    expect(field().value).toBe(typed);
    expect(toasts).toEqual([]);
  });

  it("says so when the browser was signed in as another account", async () => {
    render(<SignInScreen />);
    type("ada@example.com");
    submit();
    await flush();
    act(() => bridge.deliver(AUTH_BROWSER_EVENT, { user: { id: "u2", email: "bob@example.com", name: null, image: null } }));
    await flush();
    expect(screen.getByRole("heading").textContent).toBe("You’re in.");
    expect(toasts).toEqual([
      { message: "Signed in as bob@example.com — not ada@example.com: the browser was signed in as this account.", kind: "success" },
    ]);
  });

  it.each([
    ["Ada@Example.com", "ada@example.com", "Signed in as ada@example.com"],
    ["ada@example.com", "bob@example.com", "Signed in as bob@example.com — not ada@example.com: the browser was signed in as this account."],
    [null, "bob@example.com", "Signed in as bob@example.com"],
  ])("typed %j, arrived %j: %j", (typed, email, message) => {
    expect(arrivalMessage(email, typed)).toBe(message);
  });

  it("shows a failed sign-in as a toast and under the field, and the mascot winces", async () => {
    render(<SignInScreen />);
    type("ada@example.com");
    submit();
    await flush();
    act(() => bridge.deliver(AUTH_BROWSER_EVENT, { error: "The browser sign-in timed out. Try again." }));
    await flush();
    expect(toasts).toEqual([{ message: "The browser sign-in timed out. Try again.", kind: "error" }]);
    expect(screen.getByRole("alert").textContent).toBe("The browser sign-in timed out. Try again.");
    expect(screen.getByTestId("mascot").dataset.mood).toBe("oops");
  });

  it("a second press of 'Open the browser again' starts afresh and only its outcome counts", async () => {
    render(<SignInScreen />);
    type("ada@example.com");
    submit();
    await flush();
    fireEvent.click(screen.getByRole("button", { name: /Open the browser again/ }));
    await flush();
    expect(bridge.calls("auth_browser_start")).toHaveLength(2);
    expect(toasts).toEqual([]);
    act(() => bridge.deliver(AUTH_BROWSER_EVENT, { user: { id: "u1", email: "ada@example.com", name: null, image: null } }));
    await flush();
    expect(toasts).toEqual([{ message: "Signed in as ada@example.com", kind: "success" }]);
  });
});
