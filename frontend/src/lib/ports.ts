// Local port helpers shared by the pages that create forwards.

// The smallest usable port of a list; undefined when there is none.
export function smallestPort(ports: readonly number[]): number | undefined {
  let best: number | undefined;
  for (const p of ports) if (Number.isInteger(p) && p > 0 && (best === undefined || p < best)) best = p;
  return best;
}

// A port typed by the user: a whole number from 1 to 65535, else undefined.
export function parsePort(input: string): number | undefined {
  const s = input.trim();
  if (s === "") return undefined;
  const n = Number(s);
  return Number.isInteger(n) && n >= 1 && n <= 65535 ? n : undefined;
}
