// The plain text of a failure, whatever shape it arrived in.
export function failureText(e: unknown): string {
  if (typeof e === "string") return e;
  if (e !== null && typeof e === "object" && "message" in e && typeof e.message === "string") return e.message;
  return String(e);
}
