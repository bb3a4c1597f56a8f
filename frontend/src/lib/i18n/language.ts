import { localStore } from "../localStore";

// The UI language: stored under "language", Traditional Chinese on first run.
export const LANGUAGE_KEY = "language";
export const DEFAULT_LANGUAGE = "zh-TW";
export const FALLBACK_LANGUAGE = "en";

// What the language menus offer, in this order; the names are the same in
// every language.
export const LANGUAGE_CHOICES = [
  { code: "zh-TW", label: "繁體中文" },
  { code: "en", label: "English" },
] as const;

export function storedLanguage(): string {
  try {
    return localStore()?.getItem(LANGUAGE_KEY) || DEFAULT_LANGUAGE;
  } catch {
    return DEFAULT_LANGUAGE;
  }
}

export function storeLanguage(code: string): void {
  try {
    localStore()?.setItem(LANGUAGE_KEY, code);
  } catch {
    // A choice that cannot be kept still applies to this run.
  }
}

// The menu label of a language code; the first choice when it matches none.
export function languageLabel(code: string): string {
  return (LANGUAGE_CHOICES.find((c) => c.code === code) ?? LANGUAGE_CHOICES[0]).label;
}
