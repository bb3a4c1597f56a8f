import { afterEach, describe, expect, it, vi } from "vitest";
import { myIPCountriesCacheKey, writeCache } from "../../../lib/bridge";
import { installFakeBridge, type Answer } from "../../../test/fakeBridge";
import { itReadsViews, itSendsRequests, setupCallBridge } from "../../../test/bridgeCalls";
import * as api from "./countries";
import { fetchMyIPCountries } from "./countries";

const bridge = setupCallBridge();

describe("requests", () => {
  itSendsRequests(bridge, [
    ["queryMyIPCountries in English", () => api.queryMyIPCountries("en"), "QueryMyIPCountries", {}],
    ["queryMyIPCountries in Chinese", () => api.queryMyIPCountries("zh-HK"), "QueryMyIPCountries", { lang: "zh-TW" }],
  ]);
});

describe("views and their defaults", () => {
  itReadsViews(bridge, [
    ["country entries", "QueryMyIPCountries", () => api.queryMyIPCountries("en"), { results: [{ country_short: "US", country_name: "美國" }] }, [{ countryShort: "US", country: "", countryName: "美國" }]],
  ]);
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
