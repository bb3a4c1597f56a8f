export { chooseLanguage, i18next, initI18n, resources } from "./i18n";
export { en, type TranslationResource } from "./en";
export { zhTW } from "./zhTW";
export {
  DEFAULT_LANGUAGE,
  FALLBACK_LANGUAGE,
  LANGUAGE_CHOICES,
  LANGUAGE_KEY,
  languageLabel,
  storeLanguage,
  storedLanguage,
} from "./language";
