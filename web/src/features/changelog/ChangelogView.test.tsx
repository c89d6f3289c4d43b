import { render, screen, within } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { installFakeBridge, Rejection } from "@/testing/fakeBridge";
import { inTimeZone } from "@/testing/timeZone";
import { ChangelogView } from "./ChangelogView";

const FAILURE = "Couldn't load the release history. Check your connection and reopen this window.";

const RELEASES = [
  { version: "1.0.0", date: "2026-04-01", notes: "- Faster sync\n• Quieter nudges" },
  { version: "0.9.7", date: "2026-03-05T12:00:00Z", notes: "- Timers started on the web are picked up" },
  { version: "v0.9.6", date: "2026-02-11", notes: "Day history" },
];

function mount(changelog: unknown, version: unknown = "0.9.7") {
  inTimeZone("UTC");
  const bridge = installFakeBridge("changelog");
  bridge.reply("fetch_changelog", changelog);
  bridge.reply("plugin:app|version", version);
  render(<ChangelogView />);
  return bridge;
}

describe("ChangelogView", () => {
  it("lists the releases in the file's order, marking the installed one", async () => {
    const bridge = mount(JSON.stringify(RELEASES));
    const cards = await screen.findAllByTestId("release");
    expect(cards.map((c) => within(c).getByText(/^v/).textContent)).toEqual(["v1.0.0", "v0.9.7", "vv0.9.6"]);
    expect(within(cards[0]).getAllByRole("listitem").map((li) => li.textContent)).toEqual([
      "Faster sync",
      "Quieter nudges",
    ]);
    expect(cards[0].textContent).toContain("Apr 1, 2026");
    expect(cards.map((c) => c.hasAttribute("data-installed"))).toEqual([false, true, false]);
    expect(within(cards[1]).getByText("Installed")).toBeTruthy();
    expect(await screen.findByText("You're on v0.9.7")).toBeTruthy();
    expect(screen.getByRole("heading").textContent).toBe("Update logs");
    expect(bridge.calls("fetch_changelog")).toHaveLength(1);
  });

  it.each([
    ["an empty list", "[]", "No releases yet."],
    ["an object", '{"version":"1.0.0"}', "No releases yet."],
    ["text that is not JSON", "<html>Bad gateway</html>", FAILURE],
    ["a failed fetch", new Rejection("Changelog fetch failed with status 404 Not Found"), FAILURE],
  ])("shows %s as: %s", async (_name, reply, text) => {
    const bridge = mount(reply);
    expect(await screen.findByText(text)).toBeTruthy();
    expect(screen.queryAllByTestId("release")).toHaveLength(0);
    expect(document.body.textContent).not.toContain("404");
    expect(bridge.calls("fetch_changelog")).toHaveLength(1);
  });

  it("spins while the notes are on their way", () => {
    mount(new Promise(() => undefined));
    expect(screen.getByLabelText("Loading")).toBeTruthy();
  });

  it("without the running version shows no version note and no badge", async () => {
    mount(JSON.stringify(RELEASES), new Rejection("no version"));
    const cards = await screen.findAllByTestId("release");
    expect(cards).toHaveLength(3);
    expect(screen.queryByText("Installed")).toBeNull();
    expect(screen.queryByText(/You're on/)).toBeNull();
  });

  it("odd entries do not break the page", async () => {
    mount(JSON.stringify([{ version: 7, notes: ["x"], date: null }, null, "text", { version: "0.9.5" }]));
    const cards = await screen.findAllByTestId("release");
    expect(cards).toHaveLength(4);
    expect(cards[3].textContent).toBe("v0.9.5");
  });
});
