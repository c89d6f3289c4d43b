import { useCallback, useEffect, useRef, useState } from "react";
import { CloseButton, Modal } from "@/components/ui/modal";
import { isMacos, usePlatform } from "@/native/platform";
import { openPrivacyPolicy, registerNoticeGate } from "./recordingNotice";
import "./notice.css";

const EXAMPLE_PAGE = "https://docs.example.com/billing/invoices?month=may";

const WINDOW_TITLE =
  "The title of its window. For an editor that is usually the name of the file you have open; for a browser it is the title of the tab.";
const IDLE_TIME =
  "How long since you last touched the keyboard or mouse, so the timer can stop itself after ten idle minutes and ask, when you are back, whether that time was work. Not what you typed.";
const PAGE_ADDRESS = `For a browser tab, the address of the page it is on, in full, such as ${EXAMPLE_PAGE}, including anything after a question mark. Only web addresses: not files on your computer, and not the browser's own settings pages.`;
// Elsewhere browsers answer no script that names their page, so only the tab's title is recorded.
const NO_PAGE_ADDRESS =
  "The address of the page a browser tab is on: browsers on this computer do not tell Tallomer which page they show, so only the tab's title is recorded.";
const WHILE_STOPPED =
  "Anything while the timer is stopped. While it is stopped the app only notices whether you are using the keyboard or mouse, to remind you to start a timer (you can turn this off in Settings), and when you open it, looks once at the window in front to suggest a task; neither is kept or sent.";

/** What is recorded, and what never is, on the platform this build runs on. */
function noticeBlocks(platform: string): { caption: string; items: string[] }[] {
  const addresses = isMacos(platform);
  return [
    {
      caption: "While your timer runs",
      items: [
        "Which app is in front, and for how long.",
        WINDOW_TITLE,
        ...(addresses ? [PAGE_ADDRESS] : []),
        IDLE_TIME,
      ],
    },
    {
      caption: "Never",
      items: [
        WHILE_STOPPED,
        ...(addresses ? [] : [NO_PAGE_ADDRESS]),
        "What you type, or your clipboard.",
        "Screenshots or recordings of your screen. On a Mac the app asks for the Screen Recording permission because that is how macOS lets an app read window titles; it takes no image.",
        "The contents of your files, your code, or your repositories.",
      ],
    },
    {
      caption: "Only if you give it",
      items: [
        "A note you write when you stop a timer. It is kept with that session; you see it, and so can the workspace's owner and anyone the owner has allowed to see file and tab names.",
        "A mood check-in: how the day feels, and a line about it if you add one. Kept with the day and shown only to you.",
      ],
    },
  ];
}

const WHO_SEES_IT =
  "You see all of your own. People your workspace has allowed can see other people's time and which apps it was in; the names of files and tabs, and the addresses of pages, are shown only to the workspace's owner and to anyone the owner has specifically allowed.";

/** What is recorded, what never is, what only when given, and who sees it, for the given platform's name. */
export function RecordingNoticeContent({ platform }: { platform: string }) {
  return (
    <div className="hl-notice-body">
      {noticeBlocks(platform).map((block) => (
        <section key={block.caption}>
          <h3 className="hl-notice-caption">{block.caption}</h3>
          <ul>
            {block.items.map((item) => (
              <li key={item}>{item}</li>
            ))}
          </ul>
        </section>
      ))}
      <section>
        <h3 className="hl-notice-caption">Who sees it</h3>
        <p>{WHO_SEES_IT}</p>
      </section>
    </div>
  );
}

export function PrivacyPolicyLink() {
  return (
    <button type="button" className="hl-notice-link" onClick={() => openPrivacyPolicy()}>
      Read the privacy policy
    </button>
  );
}

/** The one modal that asks for the recording notice; mounted with the signed-in shell. */
export function RecordingNoticeGate() {
  const platform = usePlatform();
  const [open, setOpen] = useState(false);
  const pending = useRef<((accepted: boolean) => void) | null>(null);

  useEffect(() => {
    const opener = (answer: (accepted: boolean) => void) => {
      // A newer request takes the place of one still waiting, which counts as declined.
      const earlier = pending.current;
      pending.current = answer;
      earlier?.(false);
      setOpen(true);
    };
    registerNoticeGate(opener);
    return () => {
      registerNoticeGate(null);
      const waiting = pending.current;
      pending.current = null;
      waiting?.(false);
    };
  }, []);

  const answer = useCallback((accepted: boolean) => {
    setOpen(false);
    const waiting = pending.current;
    pending.current = null;
    waiting?.(accepted);
  }, []);

  if (!open) return null;
  return (
    <Modal onClose={() => answer(false)} className="hlv2 hl-notice" hud>
      <div data-testid="recording-notice" className="hl-notice-inner">
        <div className="hl-notice-head">
          <h2 id="hl-notice-title" className="hl-notice-title">
            Before the clock starts
          </h2>
          <CloseButton onClose={() => answer(false)} />
        </div>
        <div className="hl-notice-scroll">
          <p className="hl-notice-lead">
            While your timer is running, and only then, Tallomer notes what you are working in so your time can be shown
            by app, file and page.
          </p>
          <RecordingNoticeContent platform={platform} />
        </div>
        <div className="hl-notice-actions">
          <PrivacyPolicyLink />
          <span className="flex-1" />
          <button type="button" className="hl-notice-later" onClick={() => answer(false)}>
            Not now
          </button>
          <button type="button" className="hl-plate hl-notice-accept" onClick={() => answer(true)}>
            Start the timer
          </button>
        </div>
      </div>
    </Modal>
  );
}
