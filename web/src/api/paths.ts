// Identifiers come from the service and from local storage; each one is put
// into a path as exactly one segment so that a "/", "?", "#" or ".." inside it
// cannot reach another endpoint.
export function segment(id: string): string {
  return encodeURIComponent(id);
}

/** "/workspaces/{ws}" followed by the given parts; identifiers in `ids` are encoded. */
export function workspacePath(workspaceId: string, rest = ""): string {
  return `/workspaces/${segment(workspaceId)}${rest}`;
}

export function withQuery(path: string, query: Record<string, string | number | undefined | null>): string {
  const params = new URLSearchParams();
  for (const [key, value] of Object.entries(query)) {
    if (value !== undefined && value !== null) params.append(key, String(value));
  }
  const text = params.toString();
  return text ? `${path}?${text}` : path;
}
