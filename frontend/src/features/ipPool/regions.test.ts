import { describe, expect, it } from "vitest";
import { REGION_CODES, countryLabel, orderAsns, orderCountries, orderTexts, tableName } from "./regions";

const NONE = new Map<string, Record<string, string>>();

describe("built-in region names", () => {
  it("names every region in the three languages", () => {
    expect(REGION_CODES).toHaveLength(201);
    expect(new Set(REGION_CODES).size).toBe(201);
    const unnamed = REGION_CODES.filter((c) => !tableName(c, "en-US") || !tableName(c, "zh-CN") || !tableName(c, "zh-TW"));
    expect(unnamed).toEqual([]);
  });

  it.each([
    ["US", "United States", "美国", "美國"],
    ["JP", "Japan", "日本", "日本"],
    ["HK", "Hong Kong", "香港", "香港"],
  ])("%s is %s / %s / %s", (code, en, zhCN, zhTW) => {
    expect([tableName(code, "en-US"), tableName(code, "zh-CN"), tableName(code, "zh-TW")]).toEqual([en, zhCN, zhTW]);
  });
});

describe("country options", () => {
  it("orders and labels by the English names", () => {
    const order = orderCountries(["US", "JP", "DE"], NONE, "en");
    expect(order).toEqual(["DE", "JP", "US"]);
    expect(order.map((c) => countryLabel(c, NONE, "en"))).toEqual(["Germany (DE)", "Japan (JP)", "United States (US)"]);
  });

  it("orders and labels by the Traditional Chinese names", () => {
    const order = orderCountries(["US", "JP", "DE"], NONE, "zh-TW");
    // Traditional Chinese sorts by strokes: 日 (4), 美 (9), 德 (15).
    expect(order).toEqual(["JP", "US", "DE"]);
    expect(order.map((c) => countryLabel(c, NONE, "zh-TW"))).toEqual(["日本 (JP)", "美國 (US)", "德國 (DE)"]);
  });

  it("prefers the service's names and falls back to the code", () => {
    const i18n = new Map([["US", { "en-US": "America", "zh-TW": "美利堅" }]]);
    expect(countryLabel("US", i18n, "en")).toBe("America (US)");
    expect(countryLabel("US", i18n, "zh-TW")).toBe("美利堅 (US)");
    expect(countryLabel("XK", NONE, "en")).toBe("XK");
    // Sorted as America, Argentina, ZZ.
    expect(orderCountries(["ZZ", "AR", "US"], i18n, "en")).toEqual(["US", "AR", "ZZ"]);
  });

  it("names a region outside the table only in the languages the service gives", () => {
    const i18n = new Map([["XK", { "en-US": "Kosovo" }]]);
    expect(countryLabel("XK", i18n, "zh-TW")).toBe("XK");
    expect(countryLabel("XK", i18n, "en")).toBe("Kosovo (XK)");
  });

  it("puts a chosen value missing from the options first", () => {
    expect(orderCountries(["US", "JP"], NONE, "en", "FR")).toEqual(["FR", "JP", "US"]);
    expect(orderCountries(["US", "JP"], NONE, "en", "US")).toEqual(["JP", "US"]);
    expect(orderTexts(["Texas", "Alaska"], "en", "Ohio")).toEqual(["Ohio", "Alaska", "Texas"]);
  });

  it("sorts ASNs as numbers", () => {
    expect(orderAsns(["7018", "209", "13335", "x1"])).toEqual(["209", "7018", "13335", "x1"]);
  });
});
