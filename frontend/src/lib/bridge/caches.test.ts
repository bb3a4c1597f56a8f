import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { CACHE_TTL_MS, countriesLanguageTag, myIPCountriesCacheKey, readCache, writeCache } from "./caches";
import { fetchMyIPCountries } from "./countries";
import { installFakeBridge, type Answer } from "../../test/fakeBridge";

const NOW = 1_700_000_000_000;
beforeEach(() => window.localStorage.clear());

describe("local-storage cache entries", () => {
  it.each([
    ["fresh", JSON.stringify({ timestamp: NOW - 1000, data: [1] }), [1]],
    ["exactly three minutes old", JSON.stringify({ timestamp: NOW - CACHE_TTL_MS, data: [1] }), [1]],
    ["older than three minutes", JSON.stringify({ timestamp: NOW - CACHE_TTL_MS - 1, data: [1] }), undefined],
    ["not JSON", "{oops", undefined],
    ["no timestamp", JSON.stringify({ data: [1] }), undefined],
    ["no data", JSON.stringify({ timestamp: NOW }), undefined],
    ["JSON null", "null", undefined],
  ])("%s", (_name, stored, expected) => {
    window.localStorage.setItem("k", stored);
    expect(readCache("k", NOW)).toEqual(expected);
  });

  it("writes the time of writing with the data", () => {
    writeCache("k", { results: [] }, NOW);
    expect(JSON.parse(window.localStorage.getItem("k") ?? "")).toEqual({ timestamp: NOW, data: { results: [] } });
    expect(readCache("k", NOW + CACHE_TTL_MS)).toEqual({ results: [] });
  });

  it("ignores a storage that refuses writes", () => {
    const spy = vi.spyOn(Storage.prototype, "setItem").mockImplementation(() => {
      throw new DOMException("full", "QuotaExceededError");
    });
    expect(() => writeCache("k", 1)).not.toThrow();
    spy.mockRestore();
  });
});

describe("countries cache key", () => {
  it.each([
    ["zh-TW", "zh-TW", "my_ip_countries_cache_v1_zh-TW"],
    [" ZH-tw ", "zh-TW", "my_ip_countries_cache_v1_zh-TW"],
    ["zh-HK", "zh-TW", "my_ip_countries_cache_v1_zh-TW"],
    ["zh-CN", "zh-CN", "my_ip_countries_cache_v1_zh-CN"],
    ["zh", "zh-CN", "my_ip_countries_cache_v1_zh-CN"],
    ["zh-SG", "", "my_ip_countries_cache_v1_default"],
    ["en", "", "my_ip_countries_cache_v1_default"],
    ["en-US", "", "my_ip_countries_cache_v1_default"],
    ["", "", "my_ip_countries_cache_v1_default"],
  ])("%j", (language, tag, key) => {
    expect(countriesLanguageTag(language)).toBe(tag);
    expect(myIPCountriesCacheKey(language)).toBe(key);
  });
});

describe("fetchMyIPCountries", () => {
  let remove = () => {};
  afterEach(() => {
    remove();
    vi.restoreAllMocks();
  });
  function bridge(countries: Answer) {
    const b = installFakeBridge({ GetSession: () => ({ authenticated: true }), QueryMyIPCountries: countries });
    remove = b.remove;
    return b;
  }
  const count = (b: ReturnType<typeof bridge>) => b.names().filter((n) => n === "QueryMyIPCountries").length;

  it("fetches once, then answers from the cache of its language", async () => {
    const b = bridge(() => ({ results: [{ country_short: "US", country: "United States" }] }));
    const first = await fetchMyIPCountries("en");
    expect(first).toEqual([{ countryShort: "US", country: "United States", countryName: "" }]);
    expect(await fetchMyIPCountries("en-US")).toEqual(first);
    expect(count(b)).toBe(1);
    await fetchMyIPCountries("en", true);
    expect(count(b)).toBe(2);
  });

  it("fetches a Chinese list again when the cached one has no localised names", async () => {
    vi.spyOn(console, "warn").mockImplementation(() => {});
    writeCache(myIPCountriesCacheKey("zh-TW"), { results: [{ countryShort: "US", country: "United States", countryName: " " }] });
    const b = bridge(() => ({ results: [{ country_short: "US", country_name: "美國" }] }));
    expect(await fetchMyIPCountries("zh-TW")).toEqual([{ countryShort: "US", country: "", countryName: "美國" }]);
    expect(count(b)).toBe(1);
    expect(await fetchMyIPCountries("zh-TW")).toEqual([{ countryShort: "US", country: "", countryName: "美國" }]);
    expect(count(b)).toBe(1);
  });

  it("retries while the bridge is not ready, with growing pauses", async () => {
    vi.spyOn(console, "warn").mockImplementation(() => {});
    const pauses: number[] = [];
    const pause = async (ms: number) => {
      pauses.push(ms);
      if (pauses.length === 2) bridge(() => ({ results: [] }));
    };
    expect(await fetchMyIPCountries("en", false, pause)).toEqual([]);
    expect(pauses).toEqual([250, 500]);
  });

  it("gives up after nine attempts, and at once on any other failure", async () => {
    vi.spyOn(console, "warn").mockImplementation(() => {});
    const pauses: number[] = [];
    const e = await fetchMyIPCountries("en", false, async (ms) => void pauses.push(ms)).catch((x: unknown) => x);
    expect((e as Error).message).toBe("backend bridge unavailable (QueryMyIPCountries)");
    expect(pauses).toEqual([250, 500, 750, 1000, 1250, 1500, 1750, 2000]);

    const b = bridge(() => Promise.reject("query my ip countries failed: boom"));
    pauses.length = 0;
    expect(await fetchMyIPCountries("en", false, async (ms) => void pauses.push(ms)).catch((x: unknown) => x)).toBe(
      "query my ip countries failed: boom",
    );
    expect(pauses).toEqual([]);
    expect(count(b)).toBe(1);
  });
});
