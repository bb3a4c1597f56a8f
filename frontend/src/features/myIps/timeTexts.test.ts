import { describe, expect, it } from "vitest";
import { initI18n } from "../../lib/i18n";
import { expiryText, remainingText } from "./timeTexts";

const i18n = initI18n("en");
const en = i18n.getFixedT("en");
const zh = i18n.getFixedT("zh-TW");
const now = Date.UTC(2026, 1, 3, 8, 0, 0);
const inSeconds = (s: number) => now / 1000 + s;

describe("remaining time", () => {
  it.each([
    [3 * 3600 + 20 * 60, "3hours"],
    [20 * 60, "20mins"],
    [3600, "1hours"],
    [59, "0mins"],
    [0, "Expired"],
    [-60, "Expired"],
  ])("%d s left reads %j", (left, text) => {
    expect(remainingText(inSeconds(left), now, en)).toBe(text);
  });

  it("is expired without an expiry", () => {
    expect(remainingText(0, now, en)).toBe("Expired");
  });

  it("uses the language's units", () => {
    expect(remainingText(inSeconds(3 * 3600 + 20 * 60), now, zh)).toBe(`3${zh("myIps.hours")}`);
    expect(zh("myIps.hours")).not.toBe("hours");
  });
});

describe("expiry time", () => {
  it("writes local date and time without leading zeros in the date", () => {
    const at = new Date(2026, 1, 3, 9, 5).getTime() / 1000;
    expect(expiryText(at)).toBe("2026/2/3 09:05");
    expect(expiryText(new Date(2026, 10, 23, 23, 59).getTime() / 1000)).toBe("2026/11/23 23:59");
  });

  it("is a dash without an expiry", () => {
    expect(expiryText(0)).toBe("-");
    expect(expiryText(-5)).toBe("-");
  });
});
