// Small caches in local storage, each entry {timestamp, data}, good for
// three minutes; unreadable, incomplete or old entries count as absent.

export const CACHE_TTL_MS = 180_000;
export const IP_POOL_REGIONS_CACHE_KEY = "ip_pool_regions_cache_v1";
export const MY_IP_COUNTRIES_CACHE_PREFIX = "my_ip_countries_cache_v1_";

function storage(): Storage | null {
  try {
    return window.localStorage;
  } catch {
    return null;
  }
}

export function readCache<T>(key: string, nowMs: number = Date.now()): T | undefined {
  try {
    const raw = storage()?.getItem(key);
    if (!raw) return undefined;
    const entry = JSON.parse(raw) as { timestamp?: unknown; data?: unknown } | null;
    if (entry === null || typeof entry !== "object") return undefined;
    if (typeof entry.timestamp !== "number" || entry.data === undefined) return undefined;
    if (nowMs - entry.timestamp > CACHE_TTL_MS) return undefined;
    return entry.data as T;
  } catch {
    return undefined;
  }
}

export function writeCache(key: string, data: unknown, nowMs: number = Date.now()): void {
  try {
    storage()?.setItem(key, JSON.stringify({ timestamp: nowMs, data }));
  } catch {
    // A full or disabled storage only costs a download.
  }
}

// The language tag the countries list is asked and cached for: "zh-TW",
// "zh-CN" or "" (every other language, English included).
export function countriesLanguageTag(language: string): string {
  const l = language.trim().toLowerCase();
  if (l.startsWith("zh-tw") || l.startsWith("zh-hk")) return "zh-TW";
  if (l.startsWith("zh-cn") || l === "zh") return "zh-CN";
  return "";
}

export function myIPCountriesCacheKey(language: string): string {
  return MY_IP_COUNTRIES_CACHE_PREFIX + (countriesLanguageTag(language) || "default");
}
