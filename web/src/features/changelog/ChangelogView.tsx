// The release-history window's view; the release notes arrive with the updates work.
export function ChangelogView() {
  return (
    <main data-testid="changelog" className="hlv2 hl-main flex flex-col gap-3 p-4">
      <h1 className="hl-screen-title">Update Logs</h1>
    </main>
  );
}
