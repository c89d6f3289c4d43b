import { ArrowRight, ExternalLink, Moon, Sun } from "lucide-react";
import { useEffect, useLayoutEffect, useRef, useState, type FormEvent } from "react";
import { SignInReplaced } from "@/api/account";
import { Button } from "@/components/ui/button";
import { Card } from "@/components/ui/card";
import { Input } from "@/components/ui/input";
import { Label } from "@/components/ui/label";
import { ScreenFrame } from "@/components/ui/screen-frame";
import { Wordmark } from "@/components/ui/wordmark";
import { MascotView } from "@/features/mascot/MascotView";
import { usePageActive } from "@/features/window/pageActivity";
import { useAutoHeight } from "@/features/window/useAutoHeight";
import { showToast } from "@/features/toast/toast";
import { appVersion } from "@/native/services";
import { useTheme } from "@/theme/themeStore";
import { cancelBrowser, clearError, signInWithBrowser, useAuthStore } from "./authStore";
import { emailProblem, fieldChars, gazeFor, signInMood, validEmail, type SignInStage } from "./email";
import { UpdateBanner } from "@/features/updates/UpdateBanner";

export const LAST_EMAIL_KEY = "tallomer.lastEmail";
export const FAILURE_FLAG_MS = 2600;
const NOT_FINISHED = "The browser sign-in did not finish.";

function readLastEmail(): string {
  try {
    return localStorage.getItem(LAST_EMAIL_KEY) ?? "";
  } catch {
    return "";
  }
}

/** The welcome toast; it says so when the browser was signed in as someone other than the address typed. */
export function arrivalMessage(email: string, typed: string | null): string {
  if (!typed || email.toLowerCase() === typed.toLowerCase()) return `Signed in as ${email}`;
  return `Signed in as ${email} — not ${typed}: the browser was signed in as this account.`;
}

/**
 * The top bar's blinking dot. It steps on the page's beat, from the origin of
 * the animation timeline, where the mascot's blinks start: one frame draws
 * both. Held while the page rested, its animation would resume shifted.
 */
function BeatDot() {
  const dot = useRef<HTMLElement>(null);
  const active = usePageActive();
  useEffect(() => {
    if (!active) return;
    for (const animation of dot.current?.getAnimations?.() ?? []) animation.startTime = 0;
  }, [active]);
  return <i ref={dot} />;
}

function ThemeToggle() {
  const { mode, resolved, setMode } = useTheme();
  // A named palette the toggle left, to come back to on the next press.
  const remembered = useRef<string | null>(null);
  const dark = resolved === "dark";
  const label = dark ? "Switch to the light theme" : "Switch to the dark theme";
  const toggle = () => {
    if (remembered.current) {
      setMode(remembered.current);
      remembered.current = null;
      return;
    }
    if (mode !== "system" && mode !== "dark" && mode !== "light") remembered.current = mode;
    setMode(dark ? "light" : "dark");
  };
  return (
    <Button variant="ghost" size="icon" aria-label={label} title={label} onClick={toggle}>
      {dark ? <Sun aria-hidden="true" /> : <Moon aria-hidden="true" />}
    </Button>
  );
}

export function SignInScreen() {
  const browser = useAuthStore((s) => s.browser);
  const arriving = useAuthStore((s) => s.arriving);
  const error = useAuthStore((s) => s.error);

  const [version, setVersion] = useState<string | null>(null);
  const [text, setText] = useState(readLastEmail);
  const [focused, setFocused] = useState(false);
  const [problem, setProblem] = useState<string | null>(null);
  const [address, setAddress] = useState<string | null>(null);
  const addressRef = useRef<string | null>(null);
  const [keystrokes, setKeystrokes] = useState(0);
  const [chars, setChars] = useState(0);
  const [failing, setFailing] = useState(false);
  const field = useRef<HTMLDivElement>(null);
  const fit = useRef<HTMLDivElement>(null);
  useAutoHeight(fit);

  const stage: SignInStage = arriving ? "done" : browser ? "browser" : "email";
  const mood = signInMood(stage, { failing, problem: problem !== null, focused });
  const gaze = gazeFor(mood, chars, text.length);

  useEffect(() => {
    let live = true;
    appVersion()
      .then((v) => live && typeof v === "string" && setVersion(v))
      .catch(() => undefined);
    return () => {
      live = false;
    };
  }, []);

  useLayoutEffect(() => {
    const el = field.current;
    if (!el) return;
    const measure = () => setChars(fieldChars(el.getBoundingClientRect().width));
    measure();
    if (typeof ResizeObserver === "undefined") return;
    const observer = new ResizeObserver(measure);
    observer.observe(el);
    return () => observer.disconnect();
  }, [stage]);

  useEffect(() => {
    if (!arriving) return;
    showToast(arrivalMessage(arriving.email, addressRef.current), "success");
  }, [arriving]);

  useEffect(() => {
    if (!error) return;
    setFailing(true);
    const timer = setTimeout(() => setFailing(false), FAILURE_FLAG_MS);
    return () => clearTimeout(timer);
  }, [error]);

  const remember = (value: string | null) => {
    addressRef.current = value;
    setAddress(value);
  };

  const start = (email: string) => {
    clearError();
    remember(email);
    try {
      localStorage.setItem(LAST_EMAIL_KEY, email);
    } catch {
      // Only a convenience for the next visit.
    }
    signInWithBrowser(email).catch((failure: unknown) => {
      if (failure instanceof SignInReplaced) return;
      remember(null);
      showToast(failure instanceof Error && failure.message ? failure.message : NOT_FINISHED, "error");
    });
  };

  const submit = (event: FormEvent) => {
    event.preventDefault();
    const valid = validEmail(text);
    const found = emailProblem(text);
    if (found || !valid) {
      setProblem(found);
      return;
    }
    start(valid);
  };

  const backToEmail = () => {
    void cancelBrowser();
    remember(null);
  };

  return (
    <ScreenFrame ref={fit}>
      <header className="hud-topbar">
        <Wordmark size="md" />
        <div className="flex items-center gap-2">
          <span className="hud-meta">
            <BeatDot />
            Desktop{version ? ` · v${version}` : ""}
          </span>
          <ThemeToggle />
        </div>
      </header>
      <div className="px-[18px] empty:hidden">
        <UpdateBanner />
      </div>

      <main data-testid="sign-in" data-stage={stage} className="flex flex-col px-[18px] pt-2 pb-5">
        <MascotView mood={mood} gaze={gaze} keystrokes={keystrokes} className="mx-auto w-[156px]" />

        {stage === "email" && (
          <>
            <p className="hud-eyebrow mt-1">
              <span className="rec">●</span> Sign in
            </p>
            <h1 className="hud-title mt-2">
              Back to <b>work.</b>
            </h1>
            <p className="hud-lede">Sign in with your work email. Tallomer opens in your browser to finish.</p>
            <Card className="mt-4 p-4">
              <form noValidate onSubmit={submit} className="flex flex-col gap-3">
                <Label htmlFor="signin-email">Work email</Label>
                <div ref={field}>
                  <Input
                    id="signin-email"
                    type="email"
                    autoComplete="email"
                    autoFocus
                    spellCheck={false}
                    placeholder="you@company.com"
                    value={text}
                    aria-invalid={problem ? true : undefined}
                    aria-describedby={problem ? "signin-email-problem" : undefined}
                    onFocus={() => setFocused(true)}
                    onBlur={() => setFocused(false)}
                    onChange={(event) => {
                      setText(event.target.value);
                      setKeystrokes((n) => n + 1);
                      setProblem(null);
                      clearError();
                    }}
                  />
                </div>
                {problem && (
                  <p id="signin-email-problem" className="hud-fault" role="alert">
                    {problem}
                  </p>
                )}
                {error && (
                  <p className="hud-fault" role="alert">
                    {error}
                  </p>
                )}
                <Button type="submit" size="lg" className="w-full">
                  Continue <ArrowRight aria-hidden="true" />
                </Button>
                <p className="hud-label text-center">Password, Google and passkeys all work there</p>
              </form>
            </Card>
          </>
        )}

        {stage === "browser" && (
          <>
            <p className="hud-eyebrow mt-1">
              <span className="rec">●</span> Waiting
            </p>
            <h1 className="hud-title mt-2">
              Finish in your <b>browser.</b>
            </h1>
            <p className="hud-lede">
              We opened Tallomer in your browser{address ? ` for ${address}` : ""}. Sign in there and press{" "}
              <b>Continue to the app</b> — this window picks it up.
            </p>
            <Card className="mt-4 flex flex-col gap-2 p-4">
              <Button size="lg" className="w-full" onClick={() => {
                  const again = address ?? validEmail(text);
                  if (again) start(again);
                }}>
                Open the browser again <ExternalLink aria-hidden="true" />
              </Button>
              <Button variant="ghost" size="sm" onClick={backToEmail}>
                Use a different email
              </Button>
            </Card>
          </>
        )}

        {stage === "done" && (
          <>
            <p className="hud-eyebrow mt-1">
              <span className="rec">●</span> Signed in
            </p>
            <h1 className="hud-title mt-2">
              You’re <b>in.</b>
            </h1>
            <p className="hud-lede">Opening your timer…</p>
          </>
        )}
      </main>

      <footer className="hud-foot">
        Secure sign-in
        <i />
        Kept in the OS credential store
      </footer>
    </ScreenFrame>
  );
}
