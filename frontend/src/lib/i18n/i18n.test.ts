import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { en } from "./en";
import { chooseLanguage, i18next, initI18n } from "./i18n";
import { LANGUAGE_KEY, languageLabel, storedLanguage } from "./language";
import { zhTW } from "./zhTW";

function leaves(o: object, prefix = ""): Array<[string, string]> {
  return Object.entries(o).flatMap(([k, v]) =>
    typeof v === "string" ? [[prefix + k, v] as [string, string]] : leaves(v as object, `${prefix}${k}.`),
  );
}

const params = (s: string) => [...s.matchAll(/\{\{(\w+)\}\}/g)].map((m) => m[1]).sort();

describe("translation resource", () => {
  const enLeaves = new Map(leaves(en));
  const zhLeaves = new Map(leaves(zhTW));

  it("has the same keys, a text for each and the same parameters in both languages", () => {
    expect([...zhLeaves.keys()].sort()).toEqual([...enLeaves.keys()].sort());
    for (const [key, text] of enLeaves) {
      const zh = zhLeaves.get(key) ?? "";
      expect(text.trim(), key).not.toBe("");
      expect(zh.trim(), key).not.toBe("");
      expect(params(zh), key).toEqual(params(text));
    }
  });

  it("holds every group the pages use, and leaves ipPool.noMoreData to its callers", () => {
    expect(Object.keys(en)).toEqual([
      "app", "nav", "header", "common", "login", "home", "settings", "forwards", "ipPool", "myIps", "programProxy",
      "storeNotice", "launch",
    ]);
    expect(enLeaves.size).toBe(265);
    expect(enLeaves.has("ipPool.noMoreData")).toBe(false);
    expect(enLeaves.get("login.errors.invalidCredentials")).toBe("Incorrect email or password.");
    expect(enLeaves.get("programProxy.unsupportedProgramWithName")).toBe(
      'Unsupported program "{{name}}". Only Chrome, Edge and Firefox are supported',
    );
  });
});

describe("language choice", () => {
  beforeEach(() => window.localStorage.clear());
  afterEach(() => vi.restoreAllMocks());

  it("starts in Traditional Chinese, else in the stored language", () => {
    expect(storedLanguage()).toBe("zh-TW");
    window.localStorage.setItem(LANGUAGE_KEY, "en");
    expect(storedLanguage()).toBe("en");
  });

  it("falls back to Traditional Chinese when storage cannot be read", () => {
    window.localStorage.setItem(LANGUAGE_KEY, "en");
    vi.spyOn(Storage.prototype, "getItem").mockImplementation(() => {
      throw new DOMException("denied", "SecurityError");
    });
    expect(storedLanguage()).toBe("zh-TW");
  });

  it("switches at once and stores the choice", () => {
    const i18n = initI18n("zh-TW");
    expect(i18n.t("nav.home")).toBe("首頁");
    chooseLanguage("en");
    expect(i18n.t("nav.home")).toBe("Home");
    expect(window.localStorage.getItem(LANGUAGE_KEY)).toBe("en");
    expect(document.documentElement.lang).toBe("en");
    chooseLanguage("zh-TW");
    expect(document.documentElement.lang).toBe("zh-TW");
    expect(window.localStorage.getItem(LANGUAGE_KEY)).toBe("zh-TW");
  });

  it("shows English for keys a language lacks, and a caller's default for keys nobody has", () => {
    initI18n("zh-TW");
    i18next.addResource("en", "translation", "test.onlyEnglish", "Only in English");
    expect(i18next.t("test.onlyEnglish")).toBe("Only in English");
    expect(i18next.t("ipPool.noMoreData", { defaultValue: "No more data" })).toBe("No more data");
    initI18n("fr");
    expect(i18next.t("nav.home")).toBe("Home");
  });

  it("labels languages for the menus, the first choice for unknown codes", () => {
    expect(languageLabel("en")).toBe("English");
    expect(languageLabel("zh-TW")).toBe("繁體中文");
    expect(languageLabel("fr")).toBe("繁體中文");
  });
});
