// Every flag of flag-icons as an asset URL, by lower-case region code; "xx"
// is the flag of an unrecognised code.
const files = import.meta.glob<string>("../../node_modules/flag-icons/flags/4x3/*.svg", {
  query: "?url",
  import: "default",
  eager: true,
});

const FLAGS: ReadonlyMap<string, string> = new Map(
  Object.entries(files).map(([path, url]) => [path.slice(path.lastIndexOf("/") + 1, -".svg".length), url]),
);

export function flagCodes(): string[] {
  return [...FLAGS.keys()];
}

// The flag image of a region code; "" for an empty code.
export function flagUrl(code: string): string {
  const c = code.trim().toLowerCase();
  if (!c) return "";
  return FLAGS.get(c) ?? FLAGS.get("xx") ?? "";
}
