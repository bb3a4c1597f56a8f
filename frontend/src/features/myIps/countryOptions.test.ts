import { describe, expect, it } from "vitest";
import { cleanCountryLabel, countryOptions, matchesCountry } from "./countryOptions";

describe("country labels", () => {
  it.each([
    ["US - United States", "US", "United States"],
    ["us-United States", "US", "United States"],
    ["[JP] Japan", "JP", "Japan"],
    ["[JP]-Japan", "JP", "Japan"],
    ["(DE) | Germany", "DE", "Germany"],
    ["FR: France", "FR", "France"],
    ["GB / United Kingdom", "GB", "United Kingdom"],
    ["US -", "US", "US -"],
    ["USA", "US", "USA"],
    ["United States", "US", "United States"],
    ["[JP]Japan", "JP", "[JP]Japan"],
  ])("%j with code %s shows %j", (label, code, shown) => {
    expect(cleanCountryLabel(label, code)).toBe(shown);
  });
});

describe("country options", () => {
  const countries = [
    { countryShort: "US", country: "US - United States", countryName: "美國" },
    { countryShort: "JP", country: "", countryName: "[JP] 日本" },
    { countryShort: "", country: "Nowhere", countryName: "" },
  ];
  const rows = [
    { countryShort: "DE", country: "Germany" },
    { countryShort: "US", country: "Elsewhere" },
    { countryShort: "BR", country: "" },
  ];

  it("labels in English from the country, then completes from the rows", () => {
    expect(countryOptions(countries, rows, "en")).toEqual([
      { code: "US", label: "United States" },
      { code: "JP", label: "日本" },
      { code: "DE", label: "Germany" },
      { code: "BR", label: "BR" },
    ]);
  });

  it("labels in Chinese from the localised name", () => {
    expect(countryOptions(countries, [], "zh-TW").map((o) => o.label)).toEqual(["美國", "日本"]);
  });

  it("matches typed text in the label or the code, ignoring case", () => {
    const us = { code: "US", label: "United States" };
    expect(["", "unit", "us", "STATES"].map((q) => matchesCountry(us, q))).toEqual([true, true, true, true]);
    expect(matchesCountry(us, "japan")).toBe(false);
  });
});
