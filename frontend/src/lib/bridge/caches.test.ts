import { beforeEach, describe, expect, it, vi } from "vitest";
import { CACHE_TTL_MS, countriesLanguageTag, myIPCountriesCacheKey, readCache, writeCache } from "./caches";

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
