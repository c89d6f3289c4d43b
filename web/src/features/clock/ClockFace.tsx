import { memo, useCallback, useState, type CSSProperties } from "react";
import "./clock.css";
import { ClockCanvas } from "./ClockCanvas";
import {
  CLOCK_FACES,
  classicAngles,
  clockParts,
  dialArc,
  DIAL_PATTERN,
  faceById,
  litParts,
  readClockFace,
  slideClass,
  stepFace,
  storeClockFace,
  type ClockFaceId,
} from "./clockFaces";

const tone = (lit: boolean) => (lit ? "var(--text-primary)" : "var(--text-muted)");

interface Reading {
  f: number;
  hh: string;
  mm: string;
  ss: string;
  running: boolean;
  lit: { h: boolean; m: boolean; s: boolean };
}

function Digital({ r }: { r: Reading }) {
  return (
    <div className="hl-cf-digital">
      <span style={{ color: tone(r.lit.h) }}>{r.hh}</span>
      <i>:</i>
      <span style={{ color: tone(r.lit.m) }}>{r.mm}</span>
      <i>:</i>
      <span style={{ color: tone(r.lit.s) }}>{r.ss}</span>
    </div>
  );
}

function FlipCard({ value, caption, lit, running }: { value: string; caption: string; lit: boolean; running: boolean }) {
  const n = Number(value);
  return (
    <div className="hl-cf-flipcol">
      <div
        key={running ? value : "still"}
        className="hl-cf-card"
        style={{ color: tone(lit), animation: running ? `hl-flip${n % 2 === 1 ? "A" : "B"} 0.4s cubic-bezier(0.3, 0.7, 0.4, 1)` : undefined }}
      >
        {value}
      </div>
      <span>{caption}</span>
    </div>
  );
}

function Flip({ r }: { r: Reading }) {
  return (
    <div className="hl-cf-flip">
      <FlipCard value={r.hh} caption="Hours" lit={r.lit.h} running={r.running} />
      <FlipCard value={r.mm} caption="Min" lit={r.lit.m} running={r.running} />
      <FlipCard value={r.ss} caption="Sec" lit={r.lit.s} running={r.running} />
    </div>
  );
}

function Classic({ r }: { r: Reading }) {
  const a = classicAngles(r.f);
  const hand = (deg: number): CSSProperties => ({ transform: `rotate(${deg}deg)`, transformOrigin: "60px 60px" });
  return (
    <div className="hl-cf-classic">
      <svg width="150" height="150" viewBox="0 0 120 120" strokeLinecap="round" aria-hidden="true">
        <circle cx="60" cy="60" r="56" fill="var(--surface-secondary)" stroke="var(--border)" strokeWidth="1.5" />
        {Array.from({ length: 12 }, (_, i) => {
          const major = i % 3 === 0;
          return (
            <line
              key={i}
              x1="60"
              y1="8"
              x2="60"
              y2={major ? 16 : 13}
              stroke={major ? "var(--text-secondary)" : "var(--border-strong)"}
              strokeWidth={major ? 2.5 : 1.5}
              transform={`rotate(${i * 30} 60 60)`}
            />
          );
        })}
        <line data-hand="minute" x1="60" y1="60" x2="60" y2="30" stroke="var(--text-primary)" strokeWidth="4" className="hl-cf-ease" style={hand(a.minute)} />
        <line data-hand="hour" x1="60" y1="60" x2="60" y2="42" stroke="var(--text-secondary)" strokeWidth="5" className="hl-cf-ease" style={hand(a.hour)} />
        <line data-hand="second" x1="60" y1="66" x2="60" y2="22" stroke="var(--hl-acc)" strokeWidth="2" style={hand(a.second)} />
        <circle cx="60" cy="60" r="3.4" fill="var(--hl-acc)" />
      </svg>
      <div className="hl-cf-readout" style={{ color: tone(r.lit.s) }}>
        {r.hh}:{r.mm}:{r.ss}
      </div>
    </div>
  );
}

function Aura({ r, teal }: { r: Reading; teal: string }) {
  return (
    <div className="hl-cf-aura">
      <div className="hl-cf-glow" style={{ "--glow": r.running ? "35%" : "12%" } as CSSProperties} />
      <div className="hl-cf-aura-time" style={{ color: tone(r.lit.s) }}>
        {r.hh}:{r.mm}
      </div>
      <span className="hl-cf-pill" style={{ color: teal }}>
        {r.ss} s
      </span>
    </div>
  );
}

function Dial({ r }: { r: Reading }) {
  const on = r.f > 0 || r.running;
  return (
    <div className="hl-cf-dial">
      <svg width="172" height="172" viewBox="0 0 172 172" aria-hidden="true">
        {Array.from({ length: 60 }, (_, i) => {
          const major = i % 5 === 0;
          return (
            <line
              key={i}
              x1="86"
              y1="14"
              x2="86"
              y2={major ? 24 : 20}
              stroke={major ? "rgb(255 255 255 / 0.4)" : "rgb(255 255 255 / 0.16)"}
              strokeWidth={major ? 2 : 1}
              transform={`rotate(${i * 6} 86 86)`}
            />
          );
        })}
        <circle cx="86" cy="86" r="52" fill="none" stroke="rgb(255 255 255 / 0.07)" strokeWidth="6" />
        <circle
          data-arc
          cx="86"
          cy="86"
          r="52"
          fill="none"
          strokeWidth="6"
          strokeLinecap="round"
          transform="rotate(-90 86 86)"
          strokeDasharray={`${dialArc(r.f)} ${DIAL_PATTERN}`}
          stroke={r.running ? "var(--hl-acc)" : "rgb(255 255 255 / 0.22)"}
          className="hl-cf-arc"
          style={r.running ? { filter: "drop-shadow(0 0 5px var(--hl-acc))" } : undefined}
        />
      </svg>
      <div className="hl-cf-dial-centre">
        <b style={{ color: on ? "rgb(255 255 255 / 0.92)" : "rgb(255 255 255 / 0.35)" }}>
          {r.hh}:{r.mm}:{r.ss}
        </b>
        <span>{r.running ? "Tracking" : "Awaiting"}</span>
      </div>
    </div>
  );
}

export function ClockSwitchButton({ dir, onClick }: { dir: "prev" | "next"; onClick: () => void }) {
  const title = dir === "prev" ? "Previous clock design" : "Next clock design";
  return (
    <button type="button" title={title} aria-label={title} onClick={onClick} className="hl-cf-switch hlv2-hover-text hlv2-hover-borderstrong">
      <svg width="11" height="11" viewBox="0 0 11 11" aria-hidden="true">
        <path d={dir === "prev" ? "M7 1.5 3 5.5l4 4" : "M4 1.5l4 4-4 4"} fill="none" stroke="currentColor" strokeWidth="2.4" strokeLinecap="round" strokeLinejoin="round" />
      </svg>
    </button>
  );
}

// The design's name and its steppers change only with the design, not with the second.
const ClockSwitcher = memo(function ClockSwitcher({ face, onStep }: { face: ClockFaceId; onStep: (step: -1 | 1) => void }) {
  return (
    <div className="hl-cf-switcher">
      <ClockSwitchButton dir="prev" onClick={() => onStep(-1)} />
      <div className="hl-cf-name">
        <span>{faceById(face).label}</span>
        <div>
          {CLOCK_FACES.map((c) => (
            <i key={c.id} data-current={c.id === face || undefined} />
          ))}
        </div>
      </div>
      <ClockSwitchButton dir="next" onClick={() => onStep(1)} />
    </div>
  );
});

/** The session clock: elapsed time only, in one of five designs the user steps through. */
export function ClockFace({ elapsed, running, teal }: { elapsed: number; running: boolean; teal: string }) {
  const [face, setFace] = useState<ClockFaceId>(readClockFace);
  const [direction, setDirection] = useState<"L" | "R" | null>(null);
  const [switches, setSwitches] = useState(0);
  const [live, setLive] = useState(false);

  const { f, hh, mm, ss } = clockParts(elapsed);
  const reading: Reading = { f, hh, mm, ss, running, lit: litParts(f, running) };
  const slide = slideClass(direction, switches);
  const slideStyle: CSSProperties | undefined = slide ? { animation: `${slide} 0.28s cubic-bezier(0.25, 0.8, 0.4, 1)` } : undefined;

  const go = useCallback(
    (step: -1 | 1) => {
      const next = stepFace(face, step);
      storeClockFace(next);
      setLive(false);
      setFace(next);
      setDirection(step === -1 ? "L" : "R");
      setSwitches((n) => n + 1);
    },
    [face],
  );

  return (
    <div className="hl-cf" data-testid="clock-face" data-face={face} data-live={live || undefined} role="timer" aria-label={`Elapsed ${hh}:${mm}:${ss}`}>
      <div className="hl-cf-anim" data-live={live || undefined} style={slideStyle}>
        <ClockCanvas key={face} face={face} elapsed={elapsed} running={running} onLive={setLive} />
      </div>
      {!live && (
        <div className="hl-cf-drawn" data-testid="clock-drawn" style={slideStyle}>
          {face === "digital" && <Digital r={reading} />}
          {face === "flip" && <Flip r={reading} />}
          {face === "analog" && <Classic r={reading} />}
          {face === "aura" && <Aura r={reading} teal={teal} />}
          {face === "dial" && <Dial r={reading} />}
        </div>
      )}
      <ClockSwitcher face={face} onStep={go} />
    </div>
  );
}
