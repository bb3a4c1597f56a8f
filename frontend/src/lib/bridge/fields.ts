// Readers for the program's snake_case records, shared by every view.
// Missing or null values take the default: 0 for numbers, "" for texts,
// false for flags.

export type Raw = Record<string, unknown>;

export function record(v: unknown): Raw {
  return v !== null && typeof v === "object" && !Array.isArray(v) ? (v as Raw) : {};
}

export function list(v: unknown): unknown[] {
  return Array.isArray(v) ? v : [];
}

// The first present (not undefined, not null) value among the keys.
export function first(o: Raw, ...keys: string[]): unknown {
  for (const k of keys) {
    const v = o[k];
    if (v !== undefined && v !== null) return v;
  }
  return undefined;
}

export function num(v: unknown, fallback = 0): number {
  if (v === undefined || v === null) return fallback;
  const n = Number(v);
  return Number.isFinite(n) ? n : fallback;
}

export function text(v: unknown, fallback = ""): string {
  return v === undefined || v === null ? fallback : String(v);
}

export function flag(v: unknown): boolean {
  return Boolean(v);
}

// The `results` list of an answer; [] when it has none.
export function results(v: unknown): unknown[] {
  const r = v !== null && typeof v === "object" ? (v as { results?: unknown }).results : undefined;
  return Array.isArray(r) ? r : [];
}
