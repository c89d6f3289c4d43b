import { Fragment, useCallback, useEffect, useRef, useState } from "react";
import { Check, Clock, ListChecks, Play } from "lucide-react";
import { fetchSections } from "@/api/endpoints";
import {
  firstOpenSectionId,
  openSections,
  registerSectionPicker,
  sectionBadges,
  sectionShortcutNumbers,
  type Section,
  type SectionRef,
  type SectionRequest,
} from "@/api/sections";
import { Button } from "@/components/ui/button";
import { Modal } from "@/components/ui/modal";
import { RadioGroup, RadioGroupItem } from "@/components/ui/radio-group";
import { formatHoursMinutes } from "@/lib/duration";
import { currentWindow } from "@/native/window";
import "./SectionPicker.css";

type Load = { state: "loading" } | { state: "ready"; sections: Section[] } | { state: "failed"; message: string };

const two = (n: number) => String(n).padStart(2, "0");

/** "1–3" for a run without gaps, else the first five numbers; null with fewer than two. */
export function shortcutHint(numbers: readonly number[]): { range: [number, number] } | { keys: number[] } | null {
  if (numbers.length < 2) return null;
  const first = numbers[0];
  const last = numbers[numbers.length - 1];
  if (last - first === numbers.length - 1) return { range: [first, last] };
  return { keys: numbers.slice(0, 5) };
}

function isTyping(target: EventTarget | null): boolean {
  if (!(target instanceof HTMLElement)) return false;
  const tag = target.tagName;
  return tag === "INPUT" || tag === "TEXTAREA" || tag === "SELECT" || target.isContentEditable;
}

function Detail({ section }: { section: Section }) {
  const badges = sectionBadges(section);
  const list = badges.checklist;
  const parts = [
    badges.points && (
      <span key="p" className="hl-sp-pts">
        {badges.points}
      </span>
    ),
    badges.mySeconds !== undefined && (
      <span key="m" title="Your time on it" className="inline-flex items-center gap-1">
        <Clock size={11} aria-hidden="true" />
        {formatHoursMinutes(badges.mySeconds)}
        <span className="sr-only"> yours</span>
      </span>
    ),
    list && (
      <span key="c" title={`${list.done} of ${list.total} ticked`} className="inline-flex items-center gap-1">
        <ListChecks size={11} aria-hidden="true" />
        {list.total <= 8 ? (
          <span className="hl-sp-ticks" aria-hidden="true">
            {Array.from({ length: list.total }, (_, i) => (
              <i key={i} data-on={i < list.done || undefined} />
            ))}
          </span>
        ) : (
          <span className="hl-sp-bar" aria-hidden="true">
            <i style={{ width: `${Math.round((list.done / list.total) * 100)}%` }} />
          </span>
        )}
        {list.done}/{list.total}
      </span>
    ),
  ].filter(Boolean);
  return (
    <span className="hl-sp-meta">
      {parts.length > 0 ? parts : !section.done && <i className="hl-sp-fresh">not started</i>}
    </span>
  );
}

/** Asks which section of a sectioned task to time; the timer start waits for its answer. */
export function SectionPicker() {
  const [request, setRequest] = useState<SectionRequest | null>(null);
  const [load, setLoad] = useState<Load>({ state: "loading" });
  const [picked, setPicked] = useState<string | null>(null);
  const answerRef = useRef<((choice: SectionRef | null) => void) | null>(null);
  const loadNo = useRef(0);
  const containerRef = useRef<HTMLDivElement>(null);
  const primaryRef = useRef<HTMLButtonElement>(null);

  const show = useCallback((list: readonly Section[]) => {
    const sorted = [...list].sort((a, b) => a.position - b.position);
    setLoad({ state: "ready", sections: sorted });
    setPicked(firstOpenSectionId(sorted));
  }, []);

  const loadSections = useCallback(
    (req: SectionRequest) => {
      const mine = ++loadNo.current;
      setLoad({ state: "loading" });
      fetchSections(req.workspaceId, req.projectId, req.taskId).then(
        (reply) => {
          if (loadNo.current === mine) show(reply.sections);
        },
        (error: unknown) => {
          if (loadNo.current !== mine) return;
          const message = error instanceof Error && error.message ? error.message : "Couldn't load the sections.";
          setLoad({ state: "failed", message });
        },
      );
    },
    [show],
  );

  const answer = useCallback((choice: SectionRef | null) => {
    loadNo.current++;
    setRequest(null);
    const callback = answerRef.current;
    answerRef.current = null;
    callback?.(choice);
  }, []);

  useEffect(() => {
    registerSectionPicker((req, resolve) => {
      const earlier = answerRef.current;
      answerRef.current = null;
      earlier?.(null);
      answerRef.current = resolve;
      setRequest(req);
      setPicked(null);
      if (req.sections) {
        loadNo.current++;
        show(req.sections);
      } else {
        loadSections(req);
      }
      currentWindow
        .show()
        .catch(() => undefined)
        .then(() => currentWindow.setFocus())
        .catch(() => undefined);
    });
    return () => {
      registerSectionPicker(null);
      const open = answerRef.current;
      answerRef.current = null;
      open?.(null);
    };
  }, [loadSections, show]);

  const sections = load.state === "ready" ? load.sections : [];
  const open = openSections(sections);
  const pickedIndex = sections.findIndex((s) => s.id === picked);
  const pickedOpen = pickedIndex >= 0 && !sections[pickedIndex].done;
  const shortcuts = sectionShortcutNumbers(sections);

  const start = useCallback(() => {
    const section = sections.find((s) => s.id === picked && !s.done);
    if (section) answer({ id: section.id, name: section.name });
  }, [answer, picked, sections]);

  useEffect(() => {
    if (!request) return;
    const onKey = (event: KeyboardEvent) => {
      if (event.metaKey || event.ctrlKey || event.altKey || isTyping(event.target)) return;
      if (event.key === "Escape") {
        event.preventDefault();
        answer(null);
        return;
      }
      if (event.key === "Enter") {
        const focused = document.activeElement;
        const onOtherButton = focused instanceof HTMLButtonElement && focused.getAttribute("role") !== "radio";
        if (onOtherButton || !pickedOpen) return;
        event.preventDefault();
        start();
        return;
      }
      if (/^[1-9]$/.test(event.key)) {
        const n = Number(event.key);
        if (!shortcuts.includes(n)) return;
        event.preventDefault();
        const section = sections[n - 1];
        setPicked(section.id);
        document.getElementById(`section-${section.id}`)?.focus();
      }
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [answer, pickedOpen, request, sections, shortcuts, start]);

  useEffect(() => {
    if (!request) return;
    if (load.state === "loading") containerRef.current?.focus();
    else primaryRef.current?.focus();
  }, [request, load]);

  if (!request) return null;
  const done = sections.filter((s) => s.done).length;
  const firstOpenIndex = sections.findIndex((s) => !s.done);
  const hint = shortcutHint(shortcuts);

  return (
    <Modal onClose={() => answer(null)} className="hlv2">
      <div ref={containerRef} tabIndex={-1} className="hl-sp" data-testid="section-picker">
        <div className="hl-sp-kicker">
          <span className="hl-sp-code">{request.taskId}</span>
          {load.state === "ready" && sections.length > 0 && (
            <span>
              {sections.length} sections · {done} done
            </span>
          )}
        </div>
        <h2 className="hl-sp-title">
          Which section <b>now?</b>
        </h2>
        <p className="hl-sp-sub">This task is timed section by section. Pick the one you're on.</p>

        {load.state === "ready" && sections.length > 0 && (
          <div className="hl-sp-rail" aria-hidden="true">
            {sections.map((s) => (
              <i key={s.id} data-done={s.done || undefined} data-picked={s.id === picked || undefined} />
            ))}
          </div>
        )}

        {load.state === "loading" && (
          <div role="status" aria-label="Loading sections" className="hl-sp-track">
            {[78, 52, 66].map((w, i) => (
              <div key={w} className="hl-sp-ghost" style={{ "--i": i, "--w": `${w}%` } as React.CSSProperties}>
                <i />
                <i />
                <i />
              </div>
            ))}
          </div>
        )}

        {load.state === "failed" && (
          <div role="alert" className="hl-sp-note">
            Couldn't load the sections: {load.message}
          </div>
        )}

        {load.state === "ready" && sections.length > 0 && (
          <RadioGroup
            aria-label="Section to time"
            value={picked ?? ""}
            onValueChange={(value) => setPicked(value)}
            className="hl-sp-track"
          >
            {sections.map((s, i) => (
              <label
                key={s.id}
                htmlFor={`section-${s.id}`}
                className="hl-sp-row"
                data-done={s.done || undefined}
                data-picked={s.id === picked || undefined}
                data-lit={open.length === 0 || i < firstOpenIndex || undefined}
                style={{ "--i": i } as React.CSSProperties}
              >
                <span className="hl-sp-num">{two(i + 1)}</span>
                <span className="hl-sp-node">
                  {s.done ? (
                    <>
                      <RadioGroupItem id={`section-${s.id}`} value={s.id} disabled className="sr-only" />
                      <span className="hl-sp-check" aria-hidden="true">
                        <Check size={11} strokeWidth={3} />
                      </span>
                    </>
                  ) : (
                    <RadioGroupItem id={`section-${s.id}`} value={s.id} className="hl-sp-radio" />
                  )}
                </span>
                <span className="hl-sp-body">
                  <span className="hl-sp-name">{s.name}</span>
                  <Detail section={s} />
                </span>
                {s.done ? (
                  <span className="hl-sp-tag" data-tag="done">
                    Done
                  </span>
                ) : (
                  s.running && (
                    <span className="hl-sp-tag" data-tag="live" title="A timer runs on it">
                      Live
                    </span>
                  )
                )}
              </label>
            ))}
          </RadioGroup>
        )}

        {load.state === "ready" && open.length === 0 && (
          <p className="hl-sp-note">
            {sections.length === 0
              ? "No sections to time just now. Try again in a moment."
              : "Every section is done. Open one again on the task to time it."}
          </p>
        )}

        {load.state === "ready" && hint && (
          <div className="hl-sp-keys">
            <span>
              {"range" in hint ? (
                <>
                  <kbd>{hint.range[0]}</kbd>–<kbd>{hint.range[1]}</kbd>
                </>
              ) : (
                hint.keys.map((k) => (
                  <Fragment key={k}>
                    <kbd>{k}</kbd>
                  </Fragment>
                ))
              )}{" "}
              pick
            </span>
            <span>
              <kbd>↵</kbd> start · <kbd>esc</kbd> later
            </span>
          </div>
        )}

        <div className="hl-sp-foot">
          <Button variant="outline" className="hl-sp-later" onClick={() => answer(null)}>
            Not now
          </Button>
          {load.state === "failed" ? (
            <button ref={primaryRef} type="button" className="hl-plate" onClick={() => loadSections(request)}>
              Try again
            </button>
          ) : (
            <button ref={primaryRef} type="button" className="hl-plate" disabled={!pickedOpen} onClick={start}>
              <Play size={14} fill="currentColor" aria-hidden="true" />
              {pickedOpen ? `Start ${two(pickedIndex + 1)}` : "Start"}
            </button>
          )}
        </div>
      </div>
    </Modal>
  );
}
