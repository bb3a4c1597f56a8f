function nonEmptyText(v: unknown): string {
  return typeof v === "string" && v !== "" ? v : "";
}

// The text of a failed call, whatever its shape: a native failure arrives as
// a plain string, failures raised in the page as Error objects.
export function toErrorText(value: unknown): string {
  if (value === undefined || value === null) return "";
  if (typeof value === "string") return value;
  if (typeof value === "object") {
    const o = value as { message?: unknown; error?: unknown; cause?: unknown };
    const cause = o.cause !== null && typeof o.cause === "object" ? (o.cause as { message?: unknown }) : undefined;
    const text = nonEmptyText(o.message) || nonEmptyText(o.error) || nonEmptyText(cause?.message);
    if (text) return text;
  }
  try {
    const json = JSON.stringify(value);
    if (typeof json === "string") return json;
  } catch {
    // Cycles and the like: the plain form below.
  }
  return String(value);
}

// The failure's `message` member only. Native failures are plain strings and
// have none, so pages that show "the message, else a fixed text" show the
// fixed text for them.
export function failureMessage(value: unknown): string {
  if (value !== null && typeof value === "object" && "message" in value) {
    const m = (value as { message: unknown }).message;
    if (typeof m === "string") return m;
  }
  return "";
}
