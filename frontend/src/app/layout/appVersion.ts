export const FALLBACK_VERSION = "1.0.2";

// The version as the sidebar shows it: trimmed, one leading "v" dropped; the
// fallback when empty.
export function displayVersion(text: string): string {
  const v = text.trim().replace(/^[vV]/, "");
  return v || FALLBACK_VERSION;
}
