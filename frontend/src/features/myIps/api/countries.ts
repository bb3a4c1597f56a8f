import { callBackend, countriesLanguageTag, myIPCountriesCacheKey, readCache, writeCache } from "../../../lib/bridge";
import { record, results, text } from "../../../lib/bridge/fields";
import { toErrorText } from "../../../lib/errors";

export interface CountryEntry {
  countryShort: string;
  country: string;
  countryName: string;
}

export function toCountryEntry(v: unknown): CountryEntry {
  const o = record(v);
  return { countryShort: text(o.country_short), country: text(o.country), countryName: text(o.country_name) };
}

// One call, no cache; fetchMyIPCountries adds the cache and the retries.
export async function queryMyIPCountries(language: string): Promise<CountryEntry[]> {
  const tag = countriesLanguageTag(language);
  const v = await callBackend("QueryMyIPCountries", tag ? { lang: tag } : {});
  return results(v).map(toCountryEntry);
}


const ATTEMPTS = 9;
const RETRY_STEP_MS = 250;

const sleep = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

// The countries of the 24-hour list for the UI language, from the cache
// unless forced. While the bridge is still being set up the call is retried
// with growing pauses.
export async function fetchMyIPCountries(
  language = "en-US",
  force = false,
  pause: (ms: number) => Promise<void> = sleep,
): Promise<CountryEntry[]> {
  const key = myIPCountriesCacheKey(language);
  if (!force) {
    const cached = readCache<{ results?: CountryEntry[] }>(key);
    const list = Array.isArray(cached?.results) ? cached.results : undefined;
    if (list) {
      // A Chinese list cached before the service had localised names is
      // not worth showing.
      const localised = list.some((c) => typeof c.countryName === "string" && c.countryName.trim() !== "");
      if (!countriesLanguageTag(language).startsWith("zh") || localised) return list;
      console.warn("[BackendBridge] cached countries have no localised names; fetching again");
    }
  }
  for (let attempt = 0; ; attempt++) {
    try {
      const results = await queryMyIPCountries(language);
      writeCache(key, { results });
      return results;
    } catch (e) {
      const text = toErrorText(e);
      if (!text.includes("backend bridge unavailable") || attempt >= ATTEMPTS - 1) throw e;
      await pause(RETRY_STEP_MS * (attempt + 1));
    }
  }
}
