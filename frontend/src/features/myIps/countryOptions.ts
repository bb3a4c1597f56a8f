import type { CountryEntry } from "./api/countries";

export interface CountryOption {
  code: string;
  label: string;
}

function escapeRegExp(s: string): string {
  return s.replace(/[.*+?^${}()|[\]\\]/g, "\\$&");
}

// "US - United States" → "United States", "[JP] Japan" → "Japan": a label
// that repeats its code in front loses it; nothing left keeps the label.
export function cleanCountryLabel(label: string, code: string): string {
  if (!code) return label;
  const c = escapeRegExp(code);
  const prefixes = [new RegExp(`^(?:${c}|\\[${c}\\]|\\(${c}\\))\\s*[-:|/]\\s*`, "i"), new RegExp(`^\\[${c}\\]\\s+`, "i")];
  for (const p of prefixes) {
    const m = p.exec(label);
    if (m) {
      const rest = label.slice(m[0].length);
      return rest.trim() ? rest : label;
    }
  }
  return label;
}

function chinese(language: string): boolean {
  return language.trim().toLowerCase().startsWith("zh");
}

// The country picker's options: the service's country list first, then the
// codes only seen in the rows.
export function countryOptions(
  countries: readonly CountryEntry[],
  rows: ReadonlyArray<{ countryShort: string; country: string }>,
  language: string,
): CountryOption[] {
  const labels = new Map<string, string>();
  for (const c of countries) {
    const code = c.countryShort;
    if (!code || labels.has(code)) continue;
    const label = chinese(language) ? c.countryName || code : c.country || c.countryName || code;
    labels.set(code, label);
  }
  for (const r of rows) {
    const code = r.countryShort;
    if (!code || labels.has(code)) continue;
    labels.set(code, r.country || code);
  }
  return [...labels].map(([code, label]) => ({ code, label: cleanCountryLabel(label, code) }));
}

// Typing narrows the options to those whose label or code contains it.
export function matchesCountry(option: CountryOption, typed: string): boolean {
  const q = typed.trim().toLowerCase();
  return q === "" || option.label.toLowerCase().includes(q) || option.code.toLowerCase().includes(q);
}
