import { LoaderCircle, Sparkles } from "lucide-react";
import { useEffect, useState, type ReactNode } from "react";
import { mergeClasses } from "@/lib/classes";
import { fetchChangelog } from "@/native/commands";
import { appVersion } from "@/native/services";
import { formatReleaseDate, parseReleases, splitNotes, type ReleaseEntry } from "./releaseNotes";

/** The whole page of the release-history window. */
export function ChangelogView() {
  const [releases, setReleases] = useState<ReleaseEntry[] | null>(null);
  const [failed, setFailed] = useState(false);
  const [runningVersion, setRunningVersion] = useState("");

  useEffect(() => {
    let live = true;
    appVersion()
      .then((version) => {
        if (live) setRunningVersion(version);
      })
      .catch(() => undefined);
    fetchChangelog()
      .then((text) => {
        const parsed = parseReleases(text);
        if (live) setReleases(parsed);
      })
      .catch(() => {
        // Not retried: reopening the window loads the page, and the list, anew.
        if (live) setFailed(true);
      });
    return () => {
      live = false;
    };
  }, []);

  return (
    <main data-testid="changelog" className="flex h-screen flex-col bg-background text-foreground">
      <header className="flex items-center gap-2 border-b border-border px-5 py-4">
        <Sparkles className="size-4 text-emerald-500" aria-hidden="true" />
        <h1 className="text-sm font-semibold">Update logs</h1>
        {runningVersion && <span className="ml-auto text-xs text-muted-foreground">You're on v{runningVersion}</span>}
      </header>
      <div className="flex-1 overflow-y-auto px-5 py-4">
        <ChangelogBody releases={releases} failed={failed} runningVersion={runningVersion} />
      </div>
    </main>
  );
}

function Centered({ children }: { children: ReactNode }) {
  return <div className="flex h-full items-center justify-center text-center text-sm text-muted-foreground">{children}</div>;
}

function ChangelogBody({
  releases,
  failed,
  runningVersion,
}: {
  releases: ReleaseEntry[] | null;
  failed: boolean;
  runningVersion: string;
}) {
  if (failed) return <Centered>Couldn't load the release history. Check your connection and reopen this window.</Centered>;
  if (releases && releases.length === 0) return <Centered>No releases yet.</Centered>;
  if (releases) {
    return (
      <ol className="flex flex-col gap-5">
        {releases.map((release, index) => (
          <ReleaseCard key={index} release={release} runningVersion={runningVersion} />
        ))}
      </ol>
    );
  }
  return (
    <Centered>
      <LoaderCircle className="size-5 animate-spin" aria-label="Loading" />
    </Centered>
  );
}

function ReleaseCard({ release, runningVersion }: { release: unknown; runningVersion: string }) {
  const entry = (release && typeof release === "object" ? release : {}) as Partial<Record<keyof ReleaseEntry, unknown>>;
  const version = typeof entry.version === "string" ? entry.version : "";
  const installed = version !== "" && version === runningVersion;
  const items = splitNotes(entry.notes);
  return (
    <li
      data-testid="release"
      data-installed={installed || undefined}
      className={mergeClasses(
        "rounded-[12px] border border-border p-4",
        installed && "border-emerald-500/50 bg-emerald-500/5",
      )}
    >
      <div className="flex items-center gap-2">
        <span className="text-sm font-semibold">v{version}</span>
        {installed && (
          <span className="rounded-full bg-emerald-500/15 px-2 py-0.5 text-[11px] font-medium text-emerald-500">Installed</span>
        )}
        <span className="ml-auto text-[11px] text-muted-foreground">{formatReleaseDate(entry.date)}</span>
      </div>
      {items.length > 0 && (
        <ul className="mt-2 flex list-disc flex-col gap-1 pl-4 text-sm text-muted-foreground">
          {items.map((item, index) => (
            <li key={index}>{item}</li>
          ))}
        </ul>
      )}
    </li>
  );
}
