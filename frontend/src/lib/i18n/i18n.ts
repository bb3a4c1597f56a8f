import i18next, { type i18n } from "i18next";
import { initReactI18next } from "react-i18next";
import { en } from "./en";
import { FALLBACK_LANGUAGE, storeLanguage, storedLanguage } from "./language";
import { zhTW } from "./zhTW";

export const resources = {
  en: { translation: en },
  "zh-TW": { translation: zhTW },
} as const;

// The document's language follows the UI's, so that the browser picks the
// Traditional Chinese forms of shared CJK characters.
function markDocument(language: string): void {
  if (typeof document !== "undefined") document.documentElement.lang = language;
}

// Sets up the shared i18next instance in the stored language; runs before the
// page tree renders, synchronously (the resources are bundled).
export function initI18n(language: string = storedLanguage()): i18n {
  if (!i18next.isInitialized) {
    i18next.on("languageChanged", markDocument);
    void i18next.use(initReactI18next).init({
      resources,
      lng: language,
      fallbackLng: FALLBACK_LANGUAGE,
      // Texts are inserted as they are; React escapes what it renders.
      interpolation: { escapeValue: false },
      initAsync: false,
      returnEmptyString: false,
    });
    markDocument(i18next.language);
  } else if (i18next.language !== language) {
    void i18next.changeLanguage(language);
  }
  return i18next;
}

// Switches every page at once and remembers the choice for the next start.
export function chooseLanguage(code: string): void {
  void i18next.changeLanguage(code);
  storeLanguage(code);
}

export { i18next };
